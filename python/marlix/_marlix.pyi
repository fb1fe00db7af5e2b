"""Simple ODBC access for scripts: one ODBC object per connection, SQL on numbered cursors 1 to 5,
one column per call, and a status, source, SQLSTATE and message per cursor."""

import datetime
from typing import Any, Dict, Iterable, Iterator, List, Optional, Sequence, Tuple, Union

Value = Union[None, int, float, str, datetime.datetime]
"""What a VARIANT result becomes in Python."""

RowValue = Union[None, int, float, str, bytes, datetime.datetime, datetime.date, datetime.time, datetime.timedelta]
"""What a value of db.rows() becomes in Python."""

class NullType:
    """The type of marlix.Null, the automation Null value (a VARIANT of kind Null)."""

Null: NullType

class _MissingType:
    """The type of marlix.Missing."""

Missing: _MissingType
"""An omitted optional argument of a late-bound call (the Error VARIANT DISP_E_PARAMNOTFOUND)."""

VariantIn = Union[None, NullType, _MissingType, bool, int, float, str, datetime.datetime, datetime.date]
"""What may go where a VARIANT goes in."""

__version__: str

# HRESULTs of the dispatch layer, the registration and the creation (negative ints).
S_OK: int
E_NOTIMPL: int
E_NOINTERFACE: int
E_POINTER: int
E_FAIL: int
E_UNEXPECTED: int
E_ACCESSDENIED: int
E_OUTOFMEMORY: int
E_INVALIDARG: int
DISP_E_UNKNOWNINTERFACE: int
DISP_E_MEMBERNOTFOUND: int
DISP_E_PARAMNOTFOUND: int
DISP_E_TYPEMISMATCH: int
DISP_E_UNKNOWNNAME: int
DISP_E_NONAMEDARGS: int
DISP_E_BADVARTYPE: int
DISP_E_EXCEPTION: int
DISP_E_OVERFLOW: int
DISP_E_BADINDEX: int
DISP_E_BADPARAMCOUNT: int
DISP_E_PARAMNOTOPTIONAL: int
CLASS_E_NOAGGREGATION: int
CLASS_E_CLASSNOTAVAILABLE: int
REGDB_E_CLASSNOTREG: int
SELFREG_E_CLASS: int
CO_E_CLASSSTRING: int
CO_E_DLLNOTFOUND: int
CO_E_ERRORINDLL: int

class ODBC:
    """One database connection with its five cursors (early binding).

    No member raises for a failure it handles: every outcome is a return value, and a failure
    leaves a status code, source, SQLSTATE and message in its cursor slot (0 for the connection),
    which SeeSQL reads back."""

    def __init__(self) -> None: ...
    def AddDSN(self, strDataSourceName: str, strDescription: str, strServer: str, strDatabase: str,
               strDriver: str, strUserID: str, strPassword: str) -> int:
        """Adds a user data source for the driver named strDriver (its name in odbcinst.ini).
        strServer is trimmed, '(local)' when blank; strDatabase goes in as Database and DBQ;
        strUserID and strPassword only when not empty. Returns the installer's result (1 done,
        0 refused) or -1 while connected."""
    def DelDSN(self, strDataSourceName: str, strDriver: str) -> int:
        """Removes a user data source. Returns the installer's result (1 done, 0 refused) or -1
        while connected."""
    def EnumDSN(self, strDSNA: str = "", strDSNB: str = "") -> Tuple[int, str, str]:
        """Lists the known data sources, one per call: returns (remaining, name, description),
        where remaining counts the entries still to come in this pass (0 for the last one; the
        next call starts over) and the description names the data source's driver. -1 while
        connected or on failure, with the two strings as passed in."""
    def Connect(self, strDataSourceName: str, strUserName: str = "", strPassword: str = "") -> int:
        """Opens the connection to a data source, auto-commit off. 0 connected (or already
        connected: then nothing is done), -1 not connected (SeeSQL(0), SeeSQL(0, 2), SeeSQL(0, 3)
        tell why), -2 to -7 when the driver did not report its cursor behaviour at rollback
        (-2..-4) or commit (-5..-7)."""
    def Disconnect(self) -> Optional[int]:
        """Closes the cursors, rolls back what was not committed and closes the connection. None
        when closed (or not connected), -1 when an ODBC call failed (SeeSQL(0) tells why), or the
        number of a caught run-time failure."""
    def SeeSQL(self, lngCursorNumber: int, intMode: int = 0) -> Union[int, str]:
        """What the last operation left in a cursor slot (0 the connection, 1 to 5 the cursors),
        by intMode: 0 status code (int), 1 error source, 2 SQLSTATE, 3 message (str), 4 commit and
        5 rollback cursor behaviour (int, slot 0). Status 100 means no row (empty result, end of
        the rows, cursor not open). -1 for a cursor number outside 0 to 5."""
    def GetSQL(self, lngCursorNumber: int, lngItemPosition: int, intOpt: int = 0) -> Value:
        """A column of the cursor's current row, counted from 1: int for integer, smallint,
        tinyint and bit columns, float for real, float and double (a real as the shortest decimal
        that reads back as the same single: 2504.805), datetime.datetime for timestamps, str for
        text and for numeric, decimal and bigint (their decimal text, at most 254 bytes), None for
        other types and on every failure. intOpt=1 gives the column's SQL type code, intOpt=2 its
        name."""
    def SetSQL(self, lngCursorNumber: int, strSQLString: str,
               parameters: Optional[Sequence[Any]] = None) -> int:
        """Runs SQL on cursor 1 to 5. A SELECT opens a result set on its first row; COMMIT and
        ROLLBACK close every cursor and end the transaction; anything else runs at once and leaves
        the cursor free. 0 done, -1 failed (SeeSQL(n), SeeSQL(n, 2), SeeSQL(n, 3) tell why).
        parameters: values bound to the text's ? markers in order (None NULL, int, float, str,
        datetime.datetime, datetime.date, datetime.time, bytes); a wrong number of values or a
        value of another kind fails like any statement, with the reason in the slot."""
    def FetSQL(self, lngCursorNumber: int) -> int:
        """Moves the cursor to its next row: 0 moved, -1 no further row (status 100), cursor not
        open, not connected or a cursor number outside 1 to 5."""
    @property
    def printdebug(self) -> str:
        """Path of the debug log ('' while off). Assigning the path of a file in an existing folder
        switches the log on and writes a banner; anything else is ignored, and the log stays on
        for the object's life."""
    @printdebug.setter
    def printdebug(self, value: VariantIn) -> None: ...
    def __enter__(self) -> "ODBC":
        """The object itself, for a with block."""
    def __exit__(self, *exc_info: Any) -> bool:
        """Disconnects (rolling back what was not committed) when the with block ends."""
    def rows(self, cursor: int) -> "RowIterator":
        """An iterator over the rest of the cursor's rows, a tuple per row, each read as GetSQL
        reads it (one value per column; after GetSQL on the current row it is not read again) and
        moving on as FetSQL does, typed by the column types the driver reports once the query has
        run: None for NULL and only for NULL, int for every integer type (bigint and unsigned
        bigint too), float (a real as GetSQL gives it), str for text and for numeric and decimal,
        datetime.datetime with its microseconds, datetime.date, datetime.time with its
        microseconds, datetime.timedelta for a time that is a duration (below zero or beyond 24
        hours), bytes for binary data, and str for other types (the driver's text). A timestamp,
        date or time that Python's types cannot hold (month 0, a zero date, 24:00:00) comes as
        its text, unless the driver itself gives it as NULL (the README's driver notes). Texts and bytes come whole, however long. Rows are read ahead in groups of up to
        32 (each group without the interpreter lock), so the cursor may stand that far beyond the
        last row handed out. It stops at the end of the rows (SeeSQL(cursor) then 100), and
        raises Error, after handing out the rows read before, where a row could not be read or
        moved to; the cursor's slot keeps the report as SeeSQL reads it."""
    def executemany(self, cursor: int, sql: str, rows: Iterable[Sequence[Any]]) -> int:
        """Runs sql on cursor 1 to 5 once for each row of values in rows (any iterable of
        sequences, a generator too), the values bound to its ? markers as SetSQL's parameters are
        (None NULL, int, float, str, datetime.datetime, datetime.date, datetime.time, bytes). The
        statement is prepared once; where the driver takes parameter arrays the rows go in blocks.
        Rows are taken from the iterable a group at a time, so memory stays flat however many
        come. Nothing is committed: SetSQL(n, "COMMIT") or "ROLLBACK" afterwards. 0 when every row
        ran; -1 when a row failed, SeeSQL(n, 3) naming it by its place from 1 ("3行目：" and the
        driver's message), and the rows after it not run where the driver lets a block stop. A
        value of another kind raises TypeError naming its row, and an exception of the iterable
        goes on to the caller; then the rows taken since the last block ran are not run."""
    def columns(self, cursor: int) -> List[str]:
        """The names of the cursor's columns, in order; [] when the cursor is not open."""

class Error(Exception):
    """A row that ODBC.rows() could not read or move to. status is the slot's status code (the
    driver's native error), sqlstate the SQLSTATE, message the driver's message, and row the
    row's number, counted from 1 for the first row the iterator gave."""
    status: int
    sqlstate: str
    message: str
    row: int

class RowIterator(Iterator[Tuple[RowValue, ...]]):
    """The rows of a cursor, one tuple per row (see ODBC.rows)."""
    def __next__(self) -> Tuple[RowValue, ...]: ...

class _Parameter:
    name: str
    type: str
    by_reference: bool
    optional: bool

class _Member:
    name: str
    id: int
    kind: int
    parameters: List[_Parameter]
    result: str
    summary: str

_members: Tuple[_Member, ...]
"""The library's member table, in interface order; printdebug twice, as its get and its put."""
_DISPATCH_METHOD: int
_DISPATCH_PROPERTYGET: int
_DISPATCH_PROPERTYPUT: int

class _LateBound:
    def ids_of_names(self, names: List[str]) -> Tuple[int, List[int]]: ...
    def invoke(self, member: str, flags: int, arguments: List[VariantIn]
               ) -> Tuple[int, Value, List[Value], Optional[Tuple[int, str, str]], int]: ...

def _create_object(progid: str) -> Tuple[int, Optional[_LateBound]]: ...
def _describe_hresult(hresult: int) -> Tuple[str, str]: ...
def _register() -> int: ...
def _unregister() -> int: ...
def _version_info() -> Dict[str, Any]: ...
