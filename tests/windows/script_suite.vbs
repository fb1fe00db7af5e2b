' What a user's script does with the component, run by Wine's cscript:
'   cscript //nologo script_suite.vbs DATA_SOURCE LOG_PATH
' DATA_SOURCE is a SQLite data source with an empty database; LOG_PATH a file in an existing
' folder, in Windows form. The driver "Marlix Recording Driver" has the tests' recording setup. cscript ends a script that fails at run time without a word and with
' exit code 0, so every step is checked here, under On Error Resume Next, and the exit code is the
' number of failed checks; the last line says how many there were.
Option Explicit
On Error Resume Next

Dim failures, checks
failures = 0
checks = 0

Sub Fail(what)
  failures = failures + 1
  WScript.Echo "FAIL " & what
End Sub

' A value and its kind: a check that compares only values would take "1" for 1.
Sub Check(what, actual, expected)
  checks = checks + 1
  If Err.Number <> 0 Then
    Fail what & ": error " & Err.Number
    Err.Clear
  ElseIf TypeName(actual) <> TypeName(expected) Then
    Fail what & ": " & TypeName(actual) & " " & actual & ", expected " & TypeName(expected) & " " & expected
  ElseIf IsNull(actual) Or IsEmpty(actual) Then
  ElseIf actual <> expected Then
    Fail what & ": " & actual & ", expected " & expected
  End If
End Sub

Sub CheckKind(what, actual, kind)
  checks = checks + 1
  If Err.Number <> 0 Then
    Fail what & ": error " & Err.Number
    Err.Clear
  ElseIf TypeName(actual) <> kind Then
    Fail what & ": " & TypeName(actual) & ", expected " & kind
  End If
End Sub

' A call that must fail in the script with this error number.
Sub CheckError(what, number)
  checks = checks + 1
  If Err.Number <> number Then Fail what & ": error " & Err.Number & ", expected " & number
  Err.Clear
End Sub

Dim dsn, logPath
dsn = WScript.Arguments(0)
logPath = WScript.Arguments(1)

' ---- Creation by ProgID, several independent objects ----
Dim db, other
Set db = CreateObject("Marlix.ODBC")
CheckKind "CreateObject", db, "_ODBC"
Set other = CreateObject("Marlix.ODBC")
CheckKind "a second object", other, "_ODBC"
If db Is Nothing Then
  WScript.Echo "cannot go on without the object"
  WScript.Quit 100
End If

' ---- Before connecting ----
Check "SeeSQL of a new object", db.SeeSQL(0), 0
Check "SeeSQL mode 1 of a new object", db.SeeSQL(0, 1), ""
Check "Disconnect without a connection", db.Disconnect(), Empty
Check "SetSQL without a connection", db.SetSQL(1, "SELECT 1"), -1
Check "printdebug before it is set", db.printdebug, ""

' ---- Data sources: by-reference outputs ----
Dim dsnName, driverName, left, seen
dsnName = "" : driverName = ""
seen = False
Do
  left = db.EnumDSN(dsnName, driverName)
  If dsnName = dsn Then
    seen = True
    Check "EnumDSN driver of " & dsn, driverName, "SQLite3"
  End If
Loop While left > 0 And Err.Number = 0
Check "EnumDSN leaves no error", Err.Number, CLng(0)
checks = checks + 1
If Not seen Then Fail "EnumDSN never named " & dsn

' ---- AddDSN and DelDSN: the driver's own setup (the tests' recording one), literals and variables ----
Dim setupDriver, newName
setupDriver = "Marlix Recording Driver"
newName = "script_dsn"
Check "AddDSN with literals", db.AddDSN("script_dsn", "from a script", "", "C:\data.db", "Marlix Recording Driver", "", ""), CLng(1)
Check "DelDSN with variables", db.DelDSN(newName, setupDriver), CLng(1)
Check "AddDSN of a driver without setup", db.AddDSN(newName, "", "", "", "No Such Driver", "", ""), CLng(0)
db.AddDSN 1, 2, 3, 4, 5, 6, 7
Check "AddDSN with numbers for texts converts them", Err.Number, CLng(0)

' ---- The debug log ----
db.printdebug = logPath
Check "printdebug reads back", db.printdebug, logPath
other.printdebug = "Q:\no such folder\log.txt"
Check "printdebug refuses a missing folder", other.printdebug, ""

' ---- Connect: literal, variables filled by reference, omitted optionals ----
Dim user, password, status
user = "" : password = ""
Check "Connect with variables", db.Connect(dsn, user, password), 0
CheckKind "Connect's user comes back a String", user, "String"
CheckKind "Connect's password comes back a String", password, "String"
Check "Connect of the second object, literal only", other.Connect(dsn), 0
Check "Connect with literals for every argument", CreateObject("Marlix.ODBC").Connect(dsn, "", ""), 0

' ---- Statements with literals and variables ----
Dim cursor, sql
cursor = 1
Check "CREATE TABLE", db.SetSQL(1, "CREATE TABLE fruit (id INTEGER, qty SMALLINT, flag TINYINT, " & _
      "price DOUBLE, name VARCHAR(20), big BIGINT, added TIMESTAMP, picked DATE)"), 0
sql = "INSERT INTO fruit VALUES (1, 10, 200, 2.5, 'apple', 9007199254740993, '2024-03-05 07:08:09', '2024-03-05')"
Check "INSERT through variables", db.SetSQL(cursor, sql), 0
Check "INSERT with a Long passed as a String", db.SetSQL("1", "INSERT INTO fruit (id, name) VALUES (2, 'pear')"), 0
Check "INSERT with a Double cursor number", db.SetSQL(1.0, "INSERT INTO fruit (id, name) VALUES (3, 'plum')"), 0
Check "COMMIT", db.SetSQL(1, "COMMIT"), 0

' ---- GetSQL: every kind, by column position, names and types ----
Check "SELECT", db.SetSQL(2, "SELECT id, qty, flag, price, name, big, added, picked FROM fruit ORDER BY id"), 0
CheckKind "INTEGER column", db.GetSQL(2, 1), "Long"
Check "INTEGER value", db.GetSQL(2, 1), CLng(1)
Check "SMALLINT value", db.GetSQL(2, 2), CLng(10)
Check "TINYINT value", db.GetSQL(2, 3), CByte(200)
Check "DOUBLE value", db.GetSQL(2, 4), CDbl(2.5)
Check "VARCHAR value", db.GetSQL(2, 5), "apple"
Check "BIGINT value (as text)", db.GetSQL(2, 6), "9007199254740993"
Dim added
added = db.GetSQL(2, 7)
CheckKind "TIMESTAMP column", added, "Date"
checks = checks + 1
If Abs(added - (DateSerial(2024, 3, 5) + TimeSerial(7, 8, 9))) > 1 / 86400000 Then Fail "TIMESTAMP value: " & added
Check "DATE value", db.GetSQL(2, 8), Empty
Check "column name (intOpt 2)", db.GetSQL(2, 5, 2), "name"
Dim opt
opt = 1
CheckKind "column type (intOpt 1) through a variable", db.GetSQL(2, 1, opt), "Integer"
Check "column type of INTEGER", db.GetSQL(2, 1, opt), CInt(4)
Check "a position beyond the columns", db.GetSQL(2, 99), Empty

' ---- A loop over the rows with FetSQL and SeeSQL ----
Dim names, rows
names = ""
rows = 0
Do While db.SeeSQL(2) <> 100 And rows < 10
  names = names & db.GetSQL(2, 5) & ";"
  rows = rows + 1
  If db.FetSQL(2) <> 0 Then Exit Do
Loop
Check "rows read in the loop", rows, 3
Check "names read in the loop", names, "apple;pear;plum;"
Check "SeeSQL at the end", db.SeeSQL(2), CInt(100)
Check "FetSQL after the end", db.FetSQL(2), -1

' ---- A failing statement read back through SeeSQL ----
Check "SetSQL of a missing table", db.SetSQL(3, "SELECT * FROM no_such_table"), -1
Check "its SQLSTATE", db.SeeSQL(3, 2), "HY000"
checks = checks + 1
If InStr(db.SeeSQL(3, 3), "no such table") = 0 Then Fail "its message: " & db.SeeSQL(3, 3)
Dim mode
mode = 1
checks = checks + 1
If db.SeeSQL(3, mode) = "" Then Fail "its source through a variable mode"
Check "a cursor beyond 5", db.SetSQL(6, "SELECT 1"), -1

' ---- Wrong argument types: the script's error number ----
Dim result
result = db.SeeSQL("abc")
CheckError "SeeSQL with a text for a cursor", 13
result = db.GetSQL(1, 1, "x")
CheckError "GetSQL with a text for intOpt", 13
result = db.SetSQL(100000, "SELECT 1")
Check "SetSQL with a cursor number beyond Integer", result, -1
result = db.SeeSQL(1, 100000)
CheckError "SeeSQL with a mode beyond Integer", 6
result = db.SetSQL(1)
CheckError "SetSQL without its text (wrong number of arguments)", 450
result = db.NoSuchMember(1)
CheckError "an unknown member", 438

' ---- The log's content ----
Check "ROLLBACK", db.SetSQL(1, "ROLLBACK"), 0
Check "Disconnect", db.Disconnect(), Empty
Check "SeeSQL after Disconnect", db.SeeSQL(0), 0
Check "SetSQL after Disconnect", db.SetSQL(1, "SELECT 1"), -1
Check "Disconnect of the second object", other.Disconnect(), Empty

Set db = Nothing
Set other = Nothing
WScript.Echo checks & " checks, " & failures & " failed"
WScript.Quit failures
