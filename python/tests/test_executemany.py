"""db.executemany on each driver, connected with connection strings: every kind of value from a
generator, NULLs, a column whose values change kind, long and non-ASCII texts; an empty sequence;
a failing row named in the slot with nothing committed; a generator that raises part-way and a
value that cannot be bound."""

import datetime
import os
import pathlib

import pytest

import marlix
from conftest import FOLDER, MARIA, PG


def _targets():
    yield pytest.param(f"Driver={os.environ['MARLIX_SQLITE_DRIVER']};Database={FOLDER / 'many.db'}", id="sqlite")
    if PG:
        yield pytest.param(f"Driver={os.environ['MARLIX_PG_DRIVER']};Servername={PG['socket']};Port={PG['port']};"
                           "Database=marlix", id="postgres")
    if MARIA:
        yield pytest.param(f"Driver={os.environ['MARLIX_MARIADB_DRIVER']};Socket={MARIA['socket']};Database=marlix",
                           id="mariadb")


COLUMNS = {
    "sqlite": "i BIGINT, d DOUBLE, t TEXT, ts TIMESTAMP, dt DATE, tm TIME, b BLOB",
    "postgres": "i BIGINT, d FLOAT8, t TEXT, ts TIMESTAMP, dt DATE, tm TIME, b BYTEA",
    "mariadb": "i BIGINT, d DOUBLE, t LONGTEXT, ts DATETIME(6), dt DATE, tm TIME, b LONGBLOB",
}


@pytest.fixture(params=list(_targets()))
def target(request):
    """A connected object and the name of its driver's kind."""
    kind = request.node.callspec.id.split("-")[0]
    db = marlix.ODBC()
    assert db.Connect(request.param, "marlix", "marlix") == 0, db.SeeSQL(0, 3)
    yield db, kind
    db.Disconnect()


def fresh(db, table, columns):
    db.SetSQL(1, f"DROP TABLE IF EXISTS {table}")
    assert db.SetSQL(1, f"CREATE TABLE {table} ({columns})") == 0, db.SeeSQL(1, 3)
    assert db.SetSQL(1, "COMMIT") == 0


def count(db, table):
    assert db.SetSQL(2, f"SELECT COUNT(*) FROM {table}") == 0, db.SeeSQL(2, 3)
    return int(next(db.rows(2))[0])


def text_for(i):
    if i % 700 == 3:
        return "長" * (3000 + i)
    return "Grüße " * (i % 9) + str(i)


def test_every_kind_from_a_generator(target):
    db, kind = target
    fresh(db, "m_kinds", COLUMNS[kind])

    def made():
        for i in range(2500):
            row = [i, i / 8, text_for(i), datetime.datetime(2024, 3, 5, 7, 8, i % 60, 250000),
                   datetime.date(2024, 2, 1 + i % 28), datetime.time(12, 30, i % 60), bytes([i % 256, 0, 255])]
            if i % 13 == 4:
                row[1 + i % 6] = None
            yield tuple(row)

    assert db.executemany(1, "INSERT INTO m_kinds VALUES (?, ?, ?, ?, ?, ?, ?)", made()) == 0, db.SeeSQL(1, 3)
    assert db.SetSQL(2, "SELECT i, d, t, ts, dt, tm, b FROM m_kinds ORDER BY i") == 0
    assert list(db.rows(2)) == list(made())
    assert db.SetSQL(1, "ROLLBACK") == 0


def test_a_column_changing_kind(target):
    db, kind = target
    fresh(db, "m_mixed", "k INTEGER, v FLOAT8" if kind == "postgres" else "k INTEGER, v DOUBLE")
    values = [k if k % 3 == 0 else k + 0.5 if k % 3 == 1 else None for k in range(2000)]
    assert db.executemany(1, "INSERT INTO m_mixed VALUES (?, ?)", enumerate(values)) == 0, db.SeeSQL(1, 3)
    assert db.SetSQL(2, "SELECT v FROM m_mixed ORDER BY k") == 0
    assert [row[0] for row in db.rows(2)] == values
    db.SetSQL(1, "ROLLBACK")


def test_an_empty_sequence_does_nothing(target):
    db, kind = target
    fresh(db, "m_empty", "k INTEGER")
    assert db.executemany(1, "INSERT INTO m_empty VALUES (?)", []) == 0
    assert db.executemany(1, "INSERT INTO m_empty VALUES (?)", iter(())) == 0
    assert count(db, "m_empty") == 0


def test_a_failing_row_is_named_and_nothing_is_committed(target):
    db, kind = target
    fresh(db, "m_keys", "k INTEGER PRIMARY KEY")
    rows = [[k] for k in range(1, 3001)]
    rows[1999] = [7]
    assert db.executemany(1, "INSERT INTO m_keys VALUES (?)", rows) == -1
    assert db.SeeSQL(1, 3).startswith("2000行目："), db.SeeSQL(1, 3)
    assert db.SeeSQL(1, 1) == "ZadorizadEDAZ:SetSQLRows"
    assert db.SetSQL(1, "ROLLBACK") == 0
    assert count(db, "m_keys") == 0


def test_a_generator_that_raises_part_way(target):
    db, kind = target
    fresh(db, "m_raise", "k INTEGER")

    def failing():
        yield from ((k,) for k in range(1500))
        raise RuntimeError("the file ended early")

    with pytest.raises(RuntimeError, match="the file ended early"):
        db.executemany(1, "INSERT INTO m_raise VALUES (?)", failing())
    assert db.SetSQL(1, "ROLLBACK") == 0
    assert count(db, "m_raise") == 0
    # The object goes on working.
    assert db.executemany(1, "INSERT INTO m_raise VALUES (?)", [(1,), (2,)]) == 0
    assert count(db, "m_raise") == 2


@pytest.mark.parametrize("rows, message", [
    ([(1,), (object(),)], r"row 2, value 1: a value of type object cannot be bound"),
    ([(1,), 5], r"row 2: a sequence of values is needed, not int"),
    ([(2 ** 70,)], r"row 1, value 1: a value of type int cannot be bound"),
])
def test_values_that_cannot_be_bound_raise(target, rows, message):
    db, kind = target
    fresh(db, "m_bad", "k INTEGER")
    with pytest.raises(TypeError, match=message):
        db.executemany(1, "INSERT INTO m_bad VALUES (?)", rows)
    db.SetSQL(1, "ROLLBACK")


def test_a_connection_string_through_late_binding():
    connection = next(iter(_targets())).values[0]
    db = marlix.CreateObject("Marlix.ODBC")
    assert db.connect(connection) == 0, db.SeeSQL(0, 3)
    assert db.SetSQL(1, "SELECT 6 * 7") == 0
    assert db.GetSQL(1, 1) == "42"
    assert db.Disconnect() is None


def test_the_readme_example_runs():
    """The README's executemany example, on a table for its rows, prints nothing and commits."""
    readme = pathlib.Path(__file__).resolve().parents[2] / "README.md"
    section = readme.read_text(encoding="utf-8").split("## From Python", 1)[1]
    blocks = [b.split("```", 1)[0] for b in section.split("```python\n")[1:]]
    block = next(b for b in blocks if "executemany" in b)
    db = marlix.ODBC()
    assert db.Connect(next(iter(_targets())).values[0]) == 0
    db.SetSQL(1, "DROP TABLE IF EXISTS items")
    assert db.SetSQL(1, "CREATE TABLE items (id INTEGER, name TEXT, price DOUBLE, added TIMESTAMP)") == 0
    exec(compile(block, str(readme), "exec"), {"db": db, "datetime": datetime, "print": pytest.fail})
    assert db.SetSQL(1, "SELECT COUNT(*) FROM items") == 0
    assert db.GetSQL(1, 1) == "100000"
    db.Disconnect()
