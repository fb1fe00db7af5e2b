"""Values bound to the ? markers of SetSQL, and marlix.ODBC as a context manager, on SQLite and
PostgreSQL: texts that would break a statement written by hand, NULL, each kind, a wrong count or
kind (a statement failure with its reason in the slot)."""

import datetime

import pytest

import marlix


@pytest.fixture
def binding():
    """Parameters and `with` belong to marlix.ODBC: the early-bound object only."""
    return "early"


@pytest.fixture(params=["sqlite", "postgres"])
def db(request):
    return request.getfixturevalue(request.param)


def test_each_kind_goes_in_and_comes_back(db):
    db.SetSQL(1, "DROP TABLE IF EXISTS p")
    assert db.SetSQL(1, "CREATE TABLE p (i BIGINT, f FLOAT, t VARCHAR(40), ts TIMESTAMP, d DATE, n VARCHAR(5))") == 0
    values = (9007199254740993, 2.5, "O'Brien", datetime.datetime(2024, 3, 5, 7, 8, 9, 125000),
              datetime.date(2024, 3, 5), None)
    assert db.SetSQL(1, "INSERT INTO p VALUES (?, ?, ?, ?, ?, ?)", values) == 0, db.SeeSQL(1, 3)
    assert db.SetSQL(1, "SELECT i, f, t, ts, d, n FROM p WHERE t = ?", ("O'Brien",)) == 0
    assert next(db.rows(1)) == values
    assert db.SetSQL(1, "SELECT t FROM p WHERE t = ?", ("x' OR '1'='1",)) == 0
    assert list(db.rows(1)) == [], "the text is a value, not SQL"
    assert db.SetSQL(1, "DROP TABLE p") == 0
    assert db.SetSQL(1, "COMMIT") == 0


def test_binary_values(sqlite):
    db = sqlite
    assert db.SetSQL(1, "CREATE TABLE b (v BLOB)") == 0
    assert db.SetSQL(1, "INSERT INTO b VALUES (?)", (b"\x00\xff\x02",)) == 0
    assert db.SetSQL(1, "SELECT v FROM b") == 0
    assert next(db.rows(1)) == (b"\x00\xff\x02",)


@pytest.mark.parametrize("values, message", [
    ((1,), "パラメータの数が一致しません（マーカー2個、値1個）。"),
    ((1, 2, 3), "パラメータの数が一致しません（マーカー2個、値3個）。"),
    ((1, [2]), "パラメータ2の値の型はバインドできません。"),
    ((2 ** 70, 1), "パラメータ1の値の型はバインドできません。"),
])
def test_wrong_count_or_kind_fails_like_a_statement(sqlite, values, message):
    db = sqlite
    assert db.SetSQL(1, "CREATE TABLE w (a INTEGER, b INTEGER)") == 0
    assert db.SetSQL(2, "INSERT INTO w VALUES (?, ?)", values) == -1
    assert (db.SeeSQL(2), db.SeeSQL(2, 1), db.SeeSQL(2, 3)) == (-1, "ZadorizadEDAZ:SetSQL", message)


def test_with_block_disconnects_and_rolls_back(sqlite):
    sqlite.SetSQL(1, "CREATE TABLE k (a INTEGER)")
    sqlite.SetSQL(1, "COMMIT")
    sqlite.Disconnect()
    with marlix.ODBC() as db:
        assert db.Connect("marlix_sqlite") == 0
        assert db.SetSQL(1, "INSERT INTO k VALUES (1)") == 0
    assert db.EnumDSN()[0] >= 0, "EnumDSN works only on an object that is not connected"
    with pytest.raises(ZeroDivisionError):
        with marlix.ODBC() as db:
            db.Connect("marlix_sqlite")
            db.SetSQL(1, "INSERT INTO k VALUES (2)")
            1 / 0
    with marlix.ODBC() as db:
        db.Connect("marlix_sqlite")
        assert db.SetSQL(1, "SELECT count(*) FROM k") == 0
        assert db.GetSQL(1, 1) == "0", "nothing uncommitted stayed"
