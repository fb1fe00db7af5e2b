"""A private unixODBC configuration for the Python tests, made before anything touches the driver
manager (which fixes its configuration at first use): ODBCSYSINI and ODBCINI point at a temporary
folder naming the SQLite3, PostgreSQL ANSI and MariaDB drivers, with the data source "marlix_sqlite"
on a database file there, when the test cluster runs "marlix_pg" (and "marlix_pg_blocks", which
reads rows in blocks of two, so that an error in a later row surfaces when moving to it), and when
the MariaDB test server runs "marlix_maria".

CTest passes the drivers, the setup library and the servers' folders in the environment:
MARLIX_SQLITE_DRIVER, MARLIX_PG_DRIVER, MARLIX_MARIADB_DRIVER, MARLIX_SETUP_LIBRARY, MARLIX_PG_DIR,
MARLIX_MARIADB_DIR. Marlix.ODBC is
registered in a private configuration folder (XDG_CONFIG_HOME) for the late-bound objects.
"""

import atexit
import os
import pathlib
import shutil
import tempfile

import pytest

FOLDER = pathlib.Path(tempfile.mkdtemp(prefix="marlix-pytest-"))
atexit.register(shutil.rmtree, FOLDER, True)
SQLITE_DB = FOLDER / "test.db"
SETUP_LIBRARY = os.environ.get("MARLIX_SETUP_LIBRARY", "")


def _read_ready(variable):
    ready = pathlib.Path(os.environ.get(variable, "/nonexistent")) / "ready"
    if not ready.exists():
        return None
    return dict(line.split("=", 1) for line in ready.read_text().split())


PG = _read_ready("MARLIX_PG_DIR")
MARIA = _read_ready("MARLIX_MARIADB_DIR") if os.environ.get("MARLIX_MARIADB_DRIVER") else None


def _write_configuration():
    setup = f"Setup={SETUP_LIBRARY}\n" if SETUP_LIBRARY else ""
    (FOLDER / "odbcinst.ini").write_text(
        "[SQLite3]\nDescription=SQLite3 ODBC Driver\n"
        f"Driver={os.environ['MARLIX_SQLITE_DRIVER']}\n{setup}\n"
        "[PostgreSQL ANSI]\nDescription=PostgreSQL ODBC driver (ANSI version)\n"
        f"Driver={os.environ['MARLIX_PG_DRIVER']}\n{setup}Debug=0\nCommLog=0\n\n"
        f"[MariaDB]\nDescription=MariaDB Connector/ODBC\nDriver={os.environ.get('MARLIX_MARIADB_DRIVER', '')}\n\n")
    dsns = f"[marlix_sqlite]\nDriver=SQLite3\nDatabase={SQLITE_DB}\n\n"
    if PG:
        for name, keys in (("marlix_pg", ""), ("marlix_pg_blocks", "UseDeclareFetch=1\nFetch=2\n")):
            dsns += (f"[{name}]\nDriver=PostgreSQL ANSI\nServername={PG['socket']}\nPort={PG['port']}\n"
                     f"Database=marlix\n{keys}\n")
    if MARIA:
        dsns += f"[marlix_maria]\nDriver=MariaDB\nSocket={MARIA['socket']}\nDatabase=marlix\n\n"
    (FOLDER / "odbc.ini").write_text(dsns)
    # The per-user registration that CreateObject reads, here and not in the user's own folder.
    os.environ["XDG_CONFIG_HOME"] = str(FOLDER / "config")
    os.environ["ODBCSYSINI"] = str(FOLDER)
    os.environ["ODBCINI"] = str(FOLDER / "odbc.ini")
    # Text crosses ODBC in the locale's character set: UTF-8 here.
    os.environ.pop("LC_ALL", None)
    os.environ.pop("LC_CTYPE", None)
    os.environ["LANG"] = "C.UTF-8"


_write_configuration()

import marlix  # noqa: E402  (after the configuration, on purpose)

marlix.register()


def make_object(binding):
    """A new object through early binding (marlix.ODBC) or late binding (marlix.CreateObject)."""
    return marlix.ODBC() if binding == "early" else marlix.CreateObject("Marlix.ODBC")


@pytest.fixture(params=["early", "late"])
def binding(request):
    return request.param


@pytest.fixture
def sqlite(binding):
    """A connected object on an empty SQLite database; disconnected afterwards."""
    SQLITE_DB.unlink(missing_ok=True)
    db = make_object(binding)
    assert db.Connect("marlix_sqlite") == 0
    yield db
    db.Disconnect()


@pytest.fixture
def postgres(binding):
    """A connected object on the test cluster's database; disconnected afterwards."""
    if not PG:
        pytest.skip("PostgreSQL test cluster not running")
    db = make_object(binding)
    assert db.Connect("marlix_pg", "marlix", "marlix") == 0, db.SeeSQL(0, 3)
    yield db
    db.Disconnect()


@pytest.fixture
def maria(binding):
    """A connected object on the MariaDB test server's database; disconnected afterwards."""
    if not MARIA:
        pytest.skip("MariaDB test server not running")
    db = make_object(binding)
    assert db.Connect("marlix_maria", "marlix", "marlix") == 0, db.SeeSQL(0, 3)
    yield db
    db.Disconnect()


def rows(db, cursor):
    """Every row left on a cursor, as lists of values, through GetSQL and FetSQL."""
    count = 0
    while db.GetSQL(cursor, count + 1, 1) is not None:
        count += 1
    result = []
    if db.SeeSQL(cursor) == 100 and db.SeeSQL(cursor, 1) == "ZadorizadEDAZ":
        return result  # an empty result or the end of the rows
    while True:
        result.append([db.GetSQL(cursor, i) for i in range(1, count + 1)])
        if db.FetSQL(cursor) != 0:
            return result
