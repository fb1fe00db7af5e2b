"""Values from real tables reach Python as the module promises: Empty -> None, Integer/Long/Byte ->
int, Single/Double -> float, Date -> datetime.datetime, String -> str; through early and late
binding alike (every fixture runs with both)."""

import datetime

from conftest import rows

# PostgreSQL type, literal, expected value, expected SQL type code.
PG_COLUMNS = [
    ("smallint", "-5", -5, 5),
    ("integer", "2147483647", 2147483647, 4),
    ("bigint", "-9223372036854775808", "-9223372036854775808", -5),
    ("real", "1.5", 1.5, 7),
    ("double precision", "-2.25", -2.25, 6),
    ("numeric(10,2)", "123.45", "123.45", 2),
    ("char(5)", "'ab'", "ab   ", 1),
    ("varchar(20)", "'Grüße ''quoted'''", "Grüße 'quoted'", 12),
    ("text", "'日本語のテキスト'", "日本語のテキスト", -1),
    ("timestamp", "'2024-03-05 07:08:09.25'", datetime.datetime(2024, 3, 5, 7, 8, 9), 93),
    ("uuid", "'12345678-9abc-def0-0102-030405060708'", "{12345678-9ABC-DEF0-0102-030405060708}", -11),
    ("date", "'2024-01-02'", None, 91),
    ("time", "'10:11:12'", None, 92),
    ("bytea", "'\\x0102'", None, -4),
]

# What a NULL in each column gives: 0 for the integer and floating kinds, "" for text, None for
# the kinds handed out as Empty.
PG_NULLS = [0, 0, "", 0.0, 0.0, "", "", "", "", None, None, None, None, None]


def test_postgres_table_of_every_type(postgres):
    db = postgres
    columns = ", ".join(f"c{i} {sqltype}" for i, (sqltype, _, _, _) in enumerate(PG_COLUMNS))
    literals = ", ".join(literal for _, literal, _, _ in PG_COLUMNS)
    assert db.SetSQL(1, "DROP TABLE IF EXISTS every_type") == 0
    assert db.SetSQL(1, f"CREATE TABLE every_type (n integer, {columns})") == 0, db.SeeSQL(1, 3)
    assert db.SetSQL(1, f"INSERT INTO every_type VALUES (1, {literals})") == 0, db.SeeSQL(1, 3)
    assert db.SetSQL(1, "INSERT INTO every_type (n) VALUES (2)") == 0
    assert db.SetSQL(1, "SELECT * FROM every_type ORDER BY n") == 0, db.SeeSQL(1, 3)

    assert [db.GetSQL(1, i + 2, 1) for i in range(len(PG_COLUMNS))] == [c[3] for c in PG_COLUMNS]
    assert [db.GetSQL(1, i + 2, 2) for i in range(len(PG_COLUMNS))] == [f"c{i}" for i in range(len(PG_COLUMNS))]
    values, nulls = rows(db, 1)
    expected = [c[2] for c in PG_COLUMNS]
    assert values[1:] == expected
    assert [type(v) for v in values[1:]] == [type(v) for v in expected]
    assert nulls[1:] == PG_NULLS
    assert db.SetSQL(1, "ROLLBACK") == 0


def test_sqlite_kinds(sqlite):
    db = sqlite
    assert db.SetSQL(1, "CREATE TABLE k (i INTEGER, s SMALLINT, t TINYINT, b BIT, r REAL, v VARCHAR(10), "
                        "ts TIMESTAMP)") == 0
    assert db.SetSQL(1, "INSERT INTO k VALUES (7, -3, 200, 1, 0.5, 'x', '1999-12-31 23:59:58')") == 0
    assert db.SetSQL(1, "SELECT * FROM k") == 0
    assert rows(db, 1) == [[7, -3, 200, 1, 0.5, "x", datetime.datetime(1999, 12, 31, 23, 59, 58)]]


def test_results_of_the_other_members(sqlite):
    db = sqlite
    # Integers come back as int, the SeeSQL texts as str, Disconnect's success as None.
    assert db.SetSQL(3, "SELECT * FROM missing_table") == -1
    status, source, state, message = (db.SeeSQL(3, mode) for mode in range(4))
    assert (status, source, state) == (1, "ZadorizadEDAZ:SetSQL", "HY000")
    assert "missing_table" in message
    assert db.SeeSQL(9) == -1
    assert db.FetSQL(4) == -1 and db.SeeSQL(4) == 100
    assert db.GetSQL(1, 1) is None
    assert db.Disconnect() is None
