"""What late binding adds: creation by programmatic identifier through the registration, names in
any letter case, the dispatch layer's conversions, and its errors as DispatchError."""

import datetime

import pytest

import marlix


@pytest.fixture
def db():
    return marlix.CreateObject("Marlix.ODBC")


def test_names_in_any_letter_case(db):
    assert db.connect("marlix_sqlite") == 0
    assert db.SETSQL(1, "SELECT 42") == 0
    assert db.getsql(LNGCURSORNUMBER=1, lngitemposition=1) == "42"
    db.PrintDebug = ""
    assert db.PRINTDEBUG == ""
    assert db.Disconnect() is None
    assert sorted(dir(db), key=str.lower) == sorted(["AddDSN", "DelDSN", "EnumDSN", "Connect", "Disconnect", "SeeSQL",
                                                     "GetSQL", "SetSQL", "FetSQL", "printdebug"], key=str.lower)


def test_arguments_converted_as_automation_converts_them(db):
    # A numeric string to a Long, a Double rounded half to even, Empty (None) to 0, a date to text.
    assert db.SeeSQL("0", 3.0) == ""
    assert db.SeeSQL(None) == 0
    assert db.SeeSQL(0, 2.5) == db.SeeSQL(0, 2)
    assert db.Connect(datetime.datetime(2024, 3, 5)) == -1
    assert db.SeeSQL(0, 2) == "IM002"
    # A bool crosses as a Boolean, an Integer -1 or 0: True as intMode is the default mode (the
    # status code), where a 1 would answer the source.
    assert db.SeeSQL(0, True) == db.SeeSQL(0, -1) == db.SeeSQL(0)
    assert isinstance(db.SeeSQL(0, True), int) and db.SeeSQL(0, 1) == "ZadorizadEDAZ:Connect"
    assert db.SeeSQL(0, False) == db.SeeSQL(0)
    # An omitted optional argument, by keyword gap or marlix.Missing, is "" / 0.
    assert db.SeeSQL(0, marlix.Missing) == db.SeeSQL(0)


@pytest.mark.parametrize("call, hresult, argument", [
    (lambda db: db.SetSQL("one", "SELECT 1"), marlix.DISP_E_TYPEMISMATCH, 0),
    (lambda db: db.SetSQL(1, marlix.Null), marlix.DISP_E_TYPEMISMATCH, 1),
    (lambda db: db.SeeSQL(0, 40000), marlix.DISP_E_OVERFLOW, 1),
    (lambda db: db.SetSQL(1), marlix.DISP_E_BADPARAMCOUNT, None),
    (lambda db: db.Disconnect(1), marlix.DISP_E_BADPARAMCOUNT, None),
    (lambda db: db.SetSQL(1, strSQLString=marlix.Missing), marlix.DISP_E_PARAMNOTOPTIONAL, 1),
])
def test_dispatch_errors(db, call, hresult, argument):
    with pytest.raises(marlix.DispatchError) as raised:
        call(db)
    assert (raised.value.hresult, raised.value.argument) == (hresult, argument)
    assert str(raised.value).startswith(raised.value.name + " (0x")


def test_unknown_members(db):
    with pytest.raises(AttributeError):
        db.Execute("SELECT 1")
    with pytest.raises(AttributeError):
        db.SetSQL = 1
    with pytest.raises(TypeError):
        db.SeeSQL(0, intModus=1)


def test_creation_needs_the_registration(monkeypatch, tmp_path):
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path))
    with pytest.raises(marlix.DispatchError) as raised:
        marlix.CreateObject("Marlix.ODBC")
    assert raised.value.hresult in (marlix.CO_E_CLASSSTRING, marlix.REGDB_E_CLASSNOTREG)
    assert "marlix register" in str(raised.value)
    marlix.register()
    assert marlix.CreateObject("Marlix.ODBC").SeeSQL(0) == 0
    marlix.unregister()
    assert list(tmp_path.iterdir()) == []


def test_version_info():
    info = marlix.version_info()
    assert (info["FileVersion"], info["ProductVersionText"], info["ProductName"]) == ((1, 0, 0, 0), "1.00",
                                                                                        "ZadorizadEDAZ")
    assert info["Comments"] == "各種メソッドを使用したODBC操作ツール"
    assert marlix.__version__ == "1.0.0"
