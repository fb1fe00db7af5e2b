"""db.rows(n) and db.columns(n) of marlix.ODBC: a tuple per row with None for NULL, every integer as
int, datetime.datetime with microseconds, datetime.date, datetime.time, bytes, whole texts; the row
cache shared with GetSQL; the end of the rows. And a REAL read as a single: the float of its
shortest decimal, from GetSQL (both bindings) and from the iterator."""

import datetime

import pytest

import marlix


@pytest.fixture
def binding():
    """rows() and columns() belong to marlix.ODBC: these tests take the early-bound object only."""
    return "early"


def test_sqlite_rows_columns_and_the_end(sqlite):
    db = sqlite
    assert db.SetSQL(1, "CREATE TABLE r (i INTEGER, big BIGINT, d DOUBLE, v VARCHAR(10), ts TIMESTAMP, dt DATE, "
                        "tm TIME, bl BLOB)") == 0
    assert db.SetSQL(1, "INSERT INTO r VALUES (1, 9007199254740993, 2.5, 'Grüße 😀', '2024-03-05 07:08:09.125', "
                        "'2024-03-05', '07:08:09', x'00ff02')") == 0
    assert db.SetSQL(1, "INSERT INTO r VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL)") == 0
    assert db.SetSQL(1, "INSERT INTO r VALUES (3, -1, 0, '" + "x" * 1000 + "', '2024-00-05 07:08:09', NULL, NULL, "
                        "x'')") == 0
    assert db.SetSQL(1, "SELECT * FROM r ORDER BY i") == 0
    assert db.columns(1) == ["i", "big", "d", "v", "ts", "dt", "tm", "bl"]
    rows = db.rows(1)
    assert next(rows) == (1, 9007199254740993, 2.5, "Grüße 😀", datetime.datetime(2024, 3, 5, 7, 8, 9, 125000),
                          datetime.date(2024, 3, 5), datetime.time(7, 8, 9), b"\x00\xff\x02")
    assert next(rows) == (2, None, None, None, None, None, None, None)
    # A text longer than its column says comes whole; a timestamp naming no date is its text, not
    # None (the SQLite3 driver's timestamp structure would call it NULL).
    assert next(rows) == (3, -1, 0.0, "x" * 1000, "2024-00-05 07:08:09", None, None, b"")
    assert list(rows) == []
    assert (db.SeeSQL(1), db.SeeSQL(1, 3)) == (100, "指定したカーソルにレコードがありません。")
    assert list(rows) == [], "an ended iterator stays ended"
    assert db.columns(1) == ["i", "big", "d", "v", "ts", "dt", "tm", "bl"], "the cursor stays open"
    assert db.columns(2) == [] and db.columns(0) == [] and db.columns(9) == []
    assert list(db.rows(2)) == []
    assert db.SeeSQL(2) == 100  # not open, as FetSQL says


def test_rows_go_on_from_the_current_row_that_getsql_read(sqlite):
    db = sqlite
    assert db.SetSQL(1, "CREATE TABLE n (i INTEGER, t TEXT)") == 0
    assert db.SetSQL(1, "INSERT INTO n VALUES (1, 'one'), (2, 'two'), (3, 'three')") == 0
    assert db.SetSQL(1, "SELECT i, t FROM n ORDER BY i") == 0
    assert db.FetSQL(1) == 0
    assert db.GetSQL(1, 2) == "two"
    assert list(db.rows(1)) == [(2, "two"), (3, "three")]
    assert db.GetSQL(1, 2) == "three", "the last row read keeps its values"
    assert db.SetSQL(1, "SELECT i FROM n WHERE i > 5") == 0
    assert list(db.rows(1)) == []
    assert db.SeeSQL(1, 3) == "レコードがありません。", "an empty result keeps SetSQL's status"


def test_rows_past_the_groups_they_are_read_in(sqlite):
    # Rows are handed out from groups read ahead: every row of several groups, and the ones of a
    # last group that is not full, come in order.
    db = sqlite
    assert db.SetSQL(1, "CREATE TABLE many (i INTEGER)") == 0
    assert db.SetSQL(1, "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 100) "
                        "INSERT INTO many SELECT i FROM c") == 0
    assert db.SetSQL(1, "SELECT i FROM many ORDER BY i") == 0
    assert list(db.rows(1)) == [(i,) for i in range(1, 101)]
    assert db.SeeSQL(1) == 100


def test_postgres_rows(postgres):
    db = postgres
    assert db.SetSQL(1, "DROP TABLE IF EXISTS py_rows") == 0
    assert db.SetSQL(1, "CREATE TABLE py_rows (k int, a int2, c int8, r real, f float8, n numeric(10,2), "
                        "t text, ts timestamp, dt date, tm time, by bytea, u uuid)") == 0
    assert db.SetSQL(1, "INSERT INTO py_rows VALUES (1, -5, -9223372036854775808, 2504.805, 0.1, 123.45, "
                        "'日本語', '2024-12-31 23:59:58.999999', '2024-02-29', '23:59:59', '\\x0001ff', "
                        "'12345678-9abc-def0-0102-030405060708')") == 0
    assert db.SetSQL(1, "INSERT INTO py_rows (k) VALUES (2)") == 0
    assert db.SetSQL(1, "SELECT * FROM py_rows ORDER BY k") == 0
    assert db.columns(1) == ["k", "a", "c", "r", "f", "n", "t", "ts", "dt", "tm", "by", "u"]
    assert list(db.rows(1)) == [
        (1, -5, -9223372036854775808, 2504.805, 0.1, "123.45", "日本語",
         datetime.datetime(2024, 12, 31, 23, 59, 58, 999999), datetime.date(2024, 2, 29), datetime.time(23, 59, 59),
         b"\x00\x01\xff", "{12345678-9ABC-DEF0-0102-030405060708}"),
        (2,) + (None,) * 11,
    ]
    assert db.SeeSQL(1) == 100
    assert db.SetSQL(1, "SELECT repeat('abcdefghij', 10000)") == 0
    (text,), = list(db.rows(1))
    assert len(text) == 100000
    assert db.SetSQL(1, "ROLLBACK") == 0


@pytest.fixture(params=["early", "late"])
def any_binding(request):
    return request.param


@pytest.mark.parametrize("literal, expected", [
    ("2504.805", 2504.805), ("0.1", 0.1), ("-1e-7", -1e-7), ("3.4028235e38", 3.4028235e38), ("16777217", 16777216.0),
    ("'NaN'", None), ("'Infinity'", float("inf")),
])
def test_real_comes_as_the_shortest_decimal_of_the_single(literal, expected, any_binding):
    from conftest import PG, make_object
    if not PG:
        pytest.skip("PostgreSQL test cluster not running")
    db = make_object(any_binding)
    assert db.Connect("marlix_pg", "marlix", "marlix") == 0
    try:
        assert db.SetSQL(1, f"SELECT CAST({literal} AS real)") == 0
        value = db.GetSQL(1, 1)
        rows = list(db.rows(1)) if any_binding == "early" else [(value,)]
        for got in (value, rows[0][0]):
            assert isinstance(got, float)
            if expected is None:
                assert got != got  # NaN
            else:
                assert got == expected and repr(got) == repr(expected)
    finally:
        db.Disconnect()


def test_sqlite_computed_columns_come_as_the_types_the_driver_reports_after_execution(sqlite):
    db = sqlite
    assert db.SetSQL(1, "SELECT count(*) AS n, 1+1 AS s, 0.5*3 AS f, X'00FF' AS b, 9223372036854775807 AS m") == 0
    assert db.GetSQL(1, 1) == "1" and db.GetSQL(1, 4) == "X'00FF'", "GetSQL keeps the first description: text"
    assert list(db.rows(1)) == [(1, 2, 1.5, b"\x00\xff", 9223372036854775807)]


def test_postgres_time_keeps_its_fraction_and_24_00_is_text(postgres):
    db = postgres
    assert db.SetSQL(1, "SELECT TIME '12:34:56.5', TIME '24:00:00', TIME '23:59:59.999999'") == 0
    assert list(db.rows(1)) == [(datetime.time(12, 34, 56, 500000), "24:00:00", datetime.time(23, 59, 59, 999999))]
    assert db.SetSQL(1, "SELECT CAST(? AS time)", [datetime.time(1, 2, 3, 250000)]) == 0
    assert list(db.rows(1)) == [(datetime.time(1, 2, 3, 250000),)], "a time goes in with its fraction"
    assert db.SetSQL(1, "ROLLBACK") == 0


def test_mariadb_unsigned_bigint_durations_and_dates_python_cannot_hold(maria):
    db = maria
    assert db.SetSQL(1, "SELECT CAST(18446744073709551615 AS UNSIGNED), TIME '-838:59:59', TIME '25:00:01.5', "
                        "TIME '12:34:56.5', DATE '2024-00-05', CAST('2024-00-05 07:08:09.5' AS DATETIME(1)), "
                        "DATE '0000-00-00'") == 0
    assert list(db.rows(1)) == [(
        18446744073709551615, -datetime.timedelta(hours=838, minutes=59, seconds=59),
        datetime.timedelta(hours=25, seconds=1, microseconds=500000), datetime.time(12, 34, 56, 500000),
        "2024-00-05", "2024-00-05 07:08:09.5", "0000-00-00")]


def test_a_row_that_cannot_be_moved_to_raises_after_the_rows_before_it():
    from conftest import PG
    if not PG:
        pytest.skip("PostgreSQL test cluster not running")
    db = marlix.ODBC()
    assert db.Connect("marlix_pg_blocks", "marlix", "marlix") == 0, db.SeeSQL(0, 3)
    try:
        # Read in blocks of two: the division by zero of row 5 surfaces when moving to it.
        assert db.SetSQL(1, "SELECT k, 10 / (5 - k) FROM generate_series(1, 8) k") == 0
        got = []
        with pytest.raises(marlix.Error) as raised:
            for row in db.rows(1):
                got.append(row)
        assert got == [(1, 2), (2, 3), (3, 5), (4, 10)]
        error = raised.value
        assert (error.row, error.sqlstate) == (5, "22012")
        assert "division by zero" in error.message and str(error).startswith("row 5: [22012] ")
        assert (db.SeeSQL(1, 2), db.SeeSQL(1, 3)) == ("22012", error.message), "the slot keeps the report"
        with pytest.raises(marlix.Error):
            next(db.rows(1))  # a new iterator on the same cursor: the failed move is no end either
    finally:
        db.Disconnect()
