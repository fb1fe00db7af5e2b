"""db.rows() against the usual Python ODBC module, pyodbc, on the same rows: a wide table per driver
(SQLite3, psqlODBC, MariaDB) with every column type the driver has, a row of everyday values, a row
of NULLs, rows of the smallest and largest values, a row of long and multibyte values, and computed
columns beside the table's. Both read the same query; the values are compared one by one after the
normalisation below, and any difference fails the test, except the reference's own faults listed
in KNOWN_REFERENCE_FAULTS, where the component's value is checked against the right one instead.

Normalisation, for what the two give in different Python types for the same value:
- numeric and decimal: the component's decimal text against pyodbc's Decimal, as Decimals;
- BIT and boolean: pyodbc's bool against the component's int;
- binary data: pyodbc's bytearray against bytes;
- REAL (a single): both as the nearest single (pyodbc gives the single's exact double, the
  component the shortest decimal that reads back as the same single);
- GUID: pyodbc's text against the component's registry text ({...}, upper case), as UUIDs.
Everything else is compared as it comes: int, float, str, datetime, date, time, None.

Values that the reference cannot read at all stay out of the wide tables (it fails the whole
fetch or the process): numeric text longer than about 100 characters (pyodbc crashes), numeric NaN
(it raises), PostgreSQL TIME '24:00:00' and MariaDB TIMEs outside 0 to 24 hours (it raises, Python's
time cannot hold them). The component's values for those are checked at the end, against the values
written down here.
"""

import datetime
import decimal
import struct
import uuid

import pyodbc
import pytest

from conftest import MARIA, PG, SQLITE_DB

import marlix

LONG_TEXT = "Grüße 😀 日本語 " * 700  # 9,100 characters, 3 and 4 bytes among them
LONG_BYTES = bytes(range(256)) * 40  # 10,240 bytes


def _hex(data):
    return data.hex()


# Per driver: the data source and its login, the table, its rows as SQL text, and the query (the
# table's columns, then computed ones). Row 1 everyday values, 2 NULLs, 3 smallest, 4 largest,
# 5 long and multibyte.
DRIVERS = {
    "sqlite": dict(
        dsn="marlix_sqlite", login=(), available=lambda: True,
        table="CREATE TABLE wide (k INTEGER, i INTEGER, si SMALLINT, ti TINYINT, bi BIGINT, bo BOOLEAN, "
              "r REAL, fl FLOAT, d DOUBLE, n NUMERIC(12,2), de DECIMAL(12,2), c CHAR(5), v VARCHAR(20), "
              "t TEXT, ts TIMESTAMP, dt DATE, tm TIME, bl BLOB)",
        rows=[
            "1, 42, -5, 7, 9007199254740993, 1, 2504.805, 0.1, 12345.6789012345, 123.45, '6.78', 'ab', 'abc', "
            "'text', '2024-03-05 07:08:09.125', '2024-03-05', '07:08:09', x'00ff02'",
            "2" + ", NULL" * 17,
            "3, -2147483648, -32768, 0, -9223372036854775808, 0, -3.4e38, -1e-300, -1.7976931348623157e308, "
            "-9999999999.99, '-0.01', '', '', '', '0001-01-01 00:00:00', '0001-01-01', '00:00:00', x''",
            "4, 9223372036854775807, 32767, 255, 9223372036854775807, 1, 3.4e38, 1e-300, 1.7976931348623157e308, "
            "9999999999.99, '99999.99', 'zzzzz', 'zzzzzzzzzzzzzzzzzzzz', 'z', '9999-12-31 23:59:59.999', "
            "'9999-12-31', '23:59:59', x'ffffffff'",
            f"5, 0, 0, 0, 0, 0, 0, 0, 0, 0, '0', 'äöü😀', '日本語テキスト', '{LONG_TEXT}', '2000-02-29 12:00:00', "
            f"'2000-02-29', '12:00:00', x'{_hex(LONG_BYTES)}'",
        ],
        query="SELECT wide.*, i + 1 AS i1, d * 2 AS d2, length(t) AS tl, upper(v) AS vu, X'00FF' AS lit, "
              "1.5 AS f, count(*) OVER () AS cnt, 0.1 + 0.2 AS sum FROM wide ORDER BY k"),
    "postgres": dict(
        dsn="marlix_pg", login=("marlix", "marlix"), available=lambda: PG is not None,
        table="CREATE TABLE wide (k int, a int2, b int4, c int8, d float4, e float8, f numeric(14,4), g numeric, "
              "h varchar(20), i text, j char(5), bo boolean, ts timestamp(6), tz timestamptz, dt date, tm time, "
              "iv interval, js json, jb jsonb, ar int[], u uuid, by bytea, m money)",
        rows=[
            "1, -5, 42, 9007199254740993, 2504.805, 0.1, 123.4567, 1.5, 'abc', 'text', 'ab', true, "
            "'2024-03-05 07:08:09.123456', '2024-03-05 07:08:09+00', '2024-03-05', '12:34:56.5', "
            "'1 day 02:03:04.5', '{\"a\": [1, 2]}', '{\"a\": [1, 2]}', '{1,2,3}', "
            "'12345678-9abc-def0-0102-030405060708', '\\x00ff02', 1234.5",
            "2" + ", NULL" * 22,
            "3, -32768, -2147483648, -9223372036854775808, -3.4e38, -1.7976931348623157e308, -9999999999.9999, "
            "-1e-20, '', '', '', false, '0001-01-01 00:00:00', '0001-01-01 00:00:00+00', '0001-01-01', "
            "'00:00:00', '-178000000 years', '[]', '{}', '{}', '00000000-0000-0000-0000-000000000000', '\\x', "
            "-92233720368547758.08",
            "4, 32767, 2147483647, 9223372036854775807, 3.4e38, 1.7976931348623157e308, 9999999999.9999, "
            "123456789012345678901234567890.123456789, 'zzzzzzzzzzzzzzzzzzzz', 'z', 'zzzzz', true, "
            "'9999-12-31 23:59:59.999999', '9999-12-31 23:59:59.999999+00', '9999-12-31', '23:59:59.999999', "
            "'178000000 years', 'null', '[1e300]', '{2147483647}', 'ffffffff-ffff-ffff-ffff-ffffffffffff', "
            "'\\xffffffff', 92233720368547758.07",
            f"5, 0, 0, 0, 0, 0, 0, 0, 'äöü😀日本語', '{LONG_TEXT}', 'äö😀', true, '2000-02-29 12:00:00', "
            f"'2000-02-29 12:00:00+00', '2000-02-29', '12:00:00', '0', '\"{LONG_TEXT[:100]}\"', "
            f"'\"{LONG_TEXT[:100]}\"', '{{}}', '12345678-9abc-def0-0102-030405060708', '\\x{_hex(LONG_BYTES)}', 0",
        ],
        query="SELECT wide.*, b::int8 + 1 AS b1, e / 2 AS e2, length(i) AS il, upper(h) AS hu, f / 3 AS f3, "
              "h || '!' AS hx, ar[1] AS ar1, extract(year FROM dt)::int AS dy, date_trunc('day', ts) AS td, "
              "b::float4 AS b4, bo AND true AS bo2 FROM wide ORDER BY k"),
    "mariadb": dict(
        dsn="marlix_maria", login=("marlix", "marlix"), available=lambda: MARIA is not None,
        table="CREATE TABLE wide (k INT, ti TINYINT, tu TINYINT UNSIGNED, si SMALLINT, mi MEDIUMINT, i INT, "
              "iu INT UNSIGNED, bi BIGINT, bu BIGINT UNSIGNED, bo BOOLEAN, f FLOAT, d DOUBLE, de DECIMAL(14,4), "
              "c CHAR(5), v VARCHAR(40), t TEXT, lt LONGTEXT, dt DATE, ts DATETIME(6), tm TIME, tf TIME(1), "
              "y YEAR, bl BLOB, vb VARBINARY(20), e ENUM('a','b'), js JSON, u UUID, bt BIT(8))",
        rows=[
            "1, -5, 7, -300, 70000, 42, 4000000000, 9007199254740993, 18446744073709551615, 1, 2504.805, 0.1, "
            "123.4567, 'ab', 'abc', 'text', 'long text', '2024-03-05', '2024-03-05 07:08:09.123456', '07:08:09', "
            "'12:34:56.5', 2024, x'00ff02', x'0102', 'b', '{\"a\": [1, 2]}', "
            "'123e4567-e89b-12d3-a456-426614174000', b'101'",
            "2" + ", NULL" * 27,
            "3, -128, 0, -32768, -8388608, -2147483648, 0, -9223372036854775808, 0, 0, -3.4e38, "
            "-1.7976931348623157e308, -9999999999.9999, '', '', '', '', '1000-01-01', '1000-01-01 00:00:00', "
            "'00:00:00', '00:00:00', 1901, x'', x'', 'a', '[]', '00000000-0000-0000-0000-000000000000', b'0'",
            "4, 127, 255, 32767, 8388607, 2147483647, 4294967295, 9223372036854775807, 18446744073709551615, 1, "
            "3.4e38, 1.7976931348623157e308, 9999999999.9999, 'zzzzz', 'zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz', "
            "'z', 'z', '9999-12-31', '9999-12-31 23:59:59.999999', '23:59:59', '23:59:59.9', 2155, x'ffffffff', "
            "x'ffffffff', 'b', 'null', 'ffffffff-ffff-ffff-ffff-ffffffffffff', b'11111111'",
            f"5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'äö😀', 'äöü😀日本語', '{LONG_TEXT[:20000]}', '{LONG_TEXT}', "
            f"'2000-02-29', '2000-02-29 12:00:00', '12:00:00', '12:00:00', 2000, x'{_hex(LONG_BYTES)}', x'00', "
            f"'a', '\"{LONG_TEXT[:100]}\"', '123e4567-e89b-12d3-a456-426614174000', b'1'",
        ],
        query="SELECT wide.*, i + 1 AS i1, d / 2 AS d2, CHAR_LENGTH(t) AS tl, UPPER(v) AS vu, de / 3 AS de3, "
              "bu DIV 2 AS bu2, CONCAT(v, '!') AS vx, DAYOFMONTH(dt) AS dd, f + 0 AS f0 FROM wide ORDER BY k"),
}

# The reference's own faults on these tables, as (driver, column, row key): (what pyodbc gives, the
# right value, which the component gives).
KNOWN_REFERENCE_FAULTS = {
    # pyodbc reads INTEGER columns into a 32-bit C integer: SQLite keeps 64 bits in any INTEGER
    # column, and MariaDB's INT UNSIGNED goes to 4294967295; both wrap.
    ("sqlite", "i", 4): (-1, 9223372036854775807),
    # The same column's value plus 1 overflows into a REAL in SQLite; the 32-bit read cuts it to 9.
    ("sqlite", "i1", 4): (9, 9.22337203685478e18),
    ("mariadb", "iu", 1): (-294967296, 4000000000),
    ("mariadb", "iu", 4): (-1, 4294967295),
    # MariaDB's driver puts no fraction into the timestamp structure pyodbc reads a TIME into.
    ("mariadb", "tf", 1): (datetime.time(12, 34, 56), datetime.time(12, 34, 56, 500000)),
    ("mariadb", "tf", 4): (datetime.time(23, 59, 59), datetime.time(23, 59, 59, 900000)),
}


def _single(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def normalise(value, reference):
    """Both values in the same Python type, by the rules of the module's docstring."""
    if isinstance(reference, decimal.Decimal) and isinstance(value, str):
        return decimal.Decimal(value), reference
    if isinstance(reference, bool):
        return value, int(reference)
    if isinstance(reference, bytearray):
        return value, bytes(reference)
    if isinstance(reference, uuid.UUID) or (isinstance(value, str) and value.startswith("{") and len(value) == 38
                                            and isinstance(reference, str)):
        return uuid.UUID(value), uuid.UUID(str(reference))
    return value, reference


def reference_rows(case):
    login = ";UID={};PWD={}".format(*case["login"]) if case["login"] else ""
    connection = pyodbc.connect(f"DSN={case['dsn']}{login}", autocommit=False)
    connection.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")
    connection.setdecoding(pyodbc.SQL_WCHAR, encoding="utf-8")
    connection.setencoding(encoding="utf-8")
    try:
        cursor = connection.cursor()
        cursor.execute(case["query"])
        return [tuple(row) for row in cursor.fetchall()]
    finally:
        connection.close()


def run(db, sql):
    assert db.SetSQL(1, sql) == 0, (sql[:200], db.SeeSQL(1, 3))


@pytest.mark.parametrize("driver", list(DRIVERS))
def test_rows_match_the_reference_value_by_value(driver):
    case = DRIVERS[driver]
    if not case["available"]():
        pytest.skip(f"{driver} test server not running")
    if driver == "sqlite":
        SQLITE_DB.unlink(missing_ok=True)
    db = marlix.ODBC()
    assert db.Connect(case["dsn"], *case["login"]) == 0, db.SeeSQL(0, 3)
    try:
        run(db, "DROP TABLE IF EXISTS wide")
        run(db, case["table"])
        for row in case["rows"]:
            run(db, f"INSERT INTO wide VALUES ({row})")
        run(db, "COMMIT")

        run(db, case["query"])
        names = db.columns(1)
        SQL_REAL = 7
        reals = {name for position, name in enumerate(names, start=1) if db.GetSQL(1, position, 1) == SQL_REAL}
        ours = list(db.rows(1))
        assert db.SeeSQL(1) == 100, db.SeeSQL(1, 3)
        theirs = reference_rows(case)
        assert len(ours) == len(theirs) == len(case["rows"])
        differences = []
        faults_seen = set()
        for row, (mine, reference) in enumerate(zip(ours, theirs), start=1):
            assert len(mine) == len(reference) == len(names)
            for name, value, other in zip(names, mine, reference):
                if name in reals and isinstance(other, float) and isinstance(value, float):
                    value, other = _single(value), _single(other)
                value, other = normalise(value, other)
                fault = KNOWN_REFERENCE_FAULTS.get((driver, name, row))
                if fault is not None and value != other:
                    faults_seen.add((driver, name, row))
                    if fault[1] is not None and value != fault[1]:
                        differences.append((row, name, "right value", fault[1], "component", value))
                    continue
                if value != other or type(value) is not type(other):
                    differences.append((row, name, "component", value if len(repr(value)) < 200 else repr(value)[:200],
                                        "reference", other if len(repr(other)) < 200 else repr(other)[:200]))
        assert differences == []
        listed = {key for key in KNOWN_REFERENCE_FAULTS if key[0] == driver and KNOWN_REFERENCE_FAULTS[key][1]}
        assert listed <= faults_seen, "a listed fault of the reference no longer shows: update the list"
        run(db, "DROP TABLE wide")
        run(db, "COMMIT")
    finally:
        db.Disconnect()


# What the reference cannot read, read by the component alone: a timestamp that the driver's
# timestamp structure gives as NULL (a zero date, a stored text that is no date) is not NULL, and
# comes as the driver's text, as do other dates Python's types cannot hold.
BEYOND_THE_REFERENCE = {
    "sqlite": [
        ("DROP TABLE IF EXISTS beyond", None),
        ("CREATE TABLE beyond (k INTEGER, ts TIMESTAMP)", None),
        ("INSERT INTO beyond VALUES (1, '2024-00-05 07:08:09'), (2, 'abc'), (3, NULL)", None),
        ("SELECT ts FROM beyond ORDER BY k", ["2024-00-05 07:08:09", "abc", None]),
        ("DROP TABLE beyond", None),
    ],
    "postgres": [
        ("SELECT 'NaN'::numeric", "NaN"),
        ("SELECT repeat('9', 120)::numeric", "9" * 120),
        ("SELECT TIME '24:00:00'", "24:00:00"),
    ],
    "mariadb": [
        ("SELECT TIME '-838:59:59'", -datetime.timedelta(hours=838, minutes=59, seconds=59)),
        ("SELECT TIME '838:59:59'", datetime.timedelta(hours=838, minutes=59, seconds=59)),
        ("SELECT DATE '2024-00-05'", "2024-00-05"),
        ("SELECT CAST('0000-00-00 00:00:00' AS DATETIME)", "0000-00-00 00:00:00"),
        ("SELECT CAST('2024-00-05 07:08:09.5' AS DATETIME(1))", "2024-00-05 07:08:09.5"),
        ("SELECT CAST(NULL AS DATETIME)", None),
    ],
}


@pytest.mark.parametrize("driver", [d for d in DRIVERS if BEYOND_THE_REFERENCE[d]])
def test_values_the_reference_cannot_read(driver):
    case = DRIVERS[driver]
    if not case["available"]():
        pytest.skip(f"{driver} test server not running")
    db = marlix.ODBC()
    assert db.Connect(case["dsn"], *case["login"]) == 0, db.SeeSQL(0, 3)
    try:
        for query, expected in BEYOND_THE_REFERENCE[driver]:
            run(db, query)
            if isinstance(expected, list):  # one value a row
                assert list(db.rows(1)) == [(value,) for value in expected], query
            elif expected is not None or query.startswith("SELECT"):
                assert list(db.rows(1)) == [(expected,)], query
    finally:
        db.Disconnect()
