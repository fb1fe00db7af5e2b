"""Every member through the Python module, early-bound (marlix.ODBC) and late-bound
(marlix.CreateObject): keyword arguments with the members' parameter names, EnumDSN's outputs as a
tuple after the result, printdebug as a property, text both ways."""

import datetime
import itertools
import os

import pytest

import marlix
from conftest import FOLDER, SETUP_LIBRARY, make_object, rows

_names = itertools.count()


def data_sources(db):
    """One pass of EnumDSN: {name: driver}."""
    found = {}
    while True:
        remaining, name, driver = db.EnumDSN()
        assert remaining >= 0
        found[name] = driver
        if remaining == 0:
            return found


@pytest.mark.skipif(not SETUP_LIBRARY, reason="the setup library is not built")
def test_whole_session_on_sqlite(binding):
    db = make_object(binding)
    # A name the driver manager has not looked up in this process before (it keeps look-ups).
    name = f"py_{binding}_{next(_names)}"
    database = str(FOLDER / f"{name}.db")
    assert db.AddDSN(name, "from Python", "", database, "SQLite3", "", "") == 1
    assert data_sources(db)[name] == "SQLite3"

    assert db.Connect(strDataSourceName=name) == 0
    assert db.EnumDSN("kept", "as passed") == (-1, "kept", "as passed")  # refused while connected
    assert db.SetSQL(1, "CREATE TABLE t (id INTEGER, name VARCHAR(40))") == 0
    assert db.SetSQL(1, "INSERT INTO t VALUES (1, 'one')") == 0
    assert db.SetSQL(1, "INSERT INTO t VALUES (2, 'two')") == 0
    assert db.SetSQL(1, "COMMIT") == 0
    assert db.SetSQL(1, "INSERT INTO t VALUES (3, 'three')") == 0
    assert db.SetSQL(1, "ROLLBACK") == 0
    assert db.SetSQL(1, "SELECT id, name FROM t ORDER BY id") == 0
    assert rows(db, 1) == [[1, "one"], [2, "two"]]
    assert (db.FetSQL(1), db.SeeSQL(1), db.SeeSQL(1, 1)) == (-1, 100, "ZadorizadEDAZ")

    assert db.SetSQL(2, "INSERT INTO nowhere VALUES (1)") == -1
    assert [db.SeeSQL(2, mode) for mode in (0, 1, 2)] == [1, "ZadorizadEDAZ:SetSQL", "HY000"]
    assert db.SeeSQL(2, 3) == "[SQLite]no such table: nowhere (1)"

    assert db.AddDSN(name, "", "", database, "SQLite3", "", "") == -1  # refused while connected
    assert db.Disconnect() is None
    assert db.DelDSN(name, "SQLite3") == 1
    assert name not in data_sources(db)


def test_keyword_arguments(sqlite):
    db = sqlite
    assert db.SetSQL(strSQLString="CREATE TABLE k (a INTEGER, b VARCHAR(5))", lngCursorNumber=1) == 0
    assert db.SetSQL(1, strSQLString="INSERT INTO k VALUES (5, 'x')") == 0
    assert db.SetSQL(lngCursorNumber=2, strSQLString="SELECT a, b FROM k") == 0
    assert db.GetSQL(2, lngItemPosition=2) == "x"
    assert db.GetSQL(lngCursorNumber=2, lngItemPosition=1, intOpt=1) == 4
    assert db.GetSQL(2, 1, intOpt=2) == "a"
    assert db.FetSQL(lngCursorNumber=2) == -1
    assert db.SeeSQL(2, intMode=3) == "指定したカーソルにレコードがありません。"
    with pytest.raises(TypeError):
        db.SeeSQL(2, intMod=3)
    with pytest.raises(TypeError):
        db.SetSQL(1, lngCursorNumber=1)


def test_connect_takes_the_login_and_returns_the_integer(binding):
    db = make_object(binding)
    assert db.Connect("no_such_source", strUserName="someone", strPassword="secret") == -1
    assert db.SeeSQL(0, 2) == "IM002"
    assert db.Connect("marlix_sqlite", "", "") == 0
    assert db.Connect("anything else") == 0  # already connected: nothing is done
    assert db.Disconnect() is None


TEXTS = ["plain", "a 'quoted' \"text\"", "Grüße", "日本語のテキスト", "emoji 😀 beyond the first plane", ""]


def test_text_both_ways(sqlite):
    db = sqlite
    assert db.SetSQL(1, "CREATE TABLE texts (n INTEGER, v VARCHAR(100))") == 0
    for n, text in enumerate(TEXTS):
        literal = text.replace("'", "''")
        assert db.SetSQL(1, f"INSERT INTO texts VALUES ({n}, '{literal}')") == 0
    assert db.SetSQL(1, "SELECT v FROM texts ORDER BY n") == 0
    assert [row[0] for row in rows(db, 1)] == TEXTS


def test_printdebug_property(binding, tmp_path):
    db = make_object(binding)
    assert db.printdebug == ""
    log = tmp_path / "session.log"
    db.printdebug = str(log)
    assert db.printdebug == str(log)
    assert log.read_bytes() == b"ZadorizadEDAZ print debug mode on.\r\n\r\n"
    # Anything but an acceptable path is ignored, whatever its kind.
    for ignored in ["", "no-folder.log", str(tmp_path / "missing" / "x.log"), None, marlix.Null, 5, 2.5, True,
                    datetime.datetime(2024, 3, 5, 7, 8, 9), datetime.date(2024, 3, 5)]:
        db.printdebug = ignored
        assert db.printdebug == str(log)


def test_values_going_in_are_checked_before_the_call(binding):
    db = make_object(binding)
    with pytest.raises(TypeError):
        db.printdebug = b"/tmp/bytes.log"
    with pytest.raises(OverflowError):
        db.SeeSQL(2 ** 40)
    with pytest.raises(ValueError):
        db.printdebug = datetime.datetime(50, 1, 1)  # before the automation dates


def test_early_binding_refuses_wrong_types():
    db = marlix.ODBC()
    with pytest.raises(TypeError):
        db.SetSQL("1", "SELECT 1")
    with pytest.raises(TypeError):
        db.SetSQL(1, 2)
    with pytest.raises(TypeError):
        db.SetSQL(1)
    with pytest.raises(OverflowError):
        db.SeeSQL(0, 40000)
