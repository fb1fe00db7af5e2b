// Public interface of the Marlix ODBC component: one ODBC object per database connection,
// numbered cursors 1 to 5, per-cursor status, a debug log and data source administration.
//
// Every outcome is a result: no member throws. A member that fails stores why in a status slot —
// slot 0 for the connection, slots 1 to 5 for the cursors — where SeeSQL reads it back (status
// code, source, SQLSTATE, message). A later success does not clear a slot's status: read it when a
// member answered its failure value. Texts cross ODBC in the ANSI code page, the character set of
// the user's locale. An object is meant for one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "marlix/export.h"

namespace marlix {

using String = std::u16string;  // automation string (UTF-16)

struct Empty {
  friend bool operator==(Empty, Empty) { return true; }
};
struct Null {
  friend bool operator==(Null, Null) { return true; }
};
struct Date {  // automation date: days since 30 December 1899, time of day as the fraction
  double value;
  friend bool operator==(Date a, Date b) { return a.value == b.value; }
};
struct Error {  // missing optional argument in late binding (DISP_E_PARAMNOTFOUND)
  int32_t scode;
  friend bool operator==(Error a, Error b) { return a.scode == b.scode; }
};

using Variant = std::variant<Empty, Null, int16_t /*Integer*/, int32_t /*Long*/, float /*Single*/,
                             double /*Double*/, Date, String, uint8_t /*Byte*/, Error>;

// A row as ReadRow reads it: one Value per column, richer than a VARIANT, typed by the SQL types the
// driver reports once the query has run (a driver may describe a computed column as text before).
// SQL NULL is Null; SMALLINT, INTEGER, TINYINT, BIT and BIGINT int64_t, an unsigned BIGINT above
// the int64_t range uint64_t (a BIGINT the driver gives as no integer stays text); FLOAT and
// DOUBLE double; REAL float; character, NUMERIC and DECIMAL text (the decimal text), GUID its
// registry text; TIMESTAMP, DATE and TIME as the fields of the driver's text of them (a value
// naming no real date, month or day 0, keeps them; a timestamp text of another form as the
// driver's own fields where it reads the column again), or that text when it is no timestamp,
// date, time of day or duration ('infinity', 24:00:00, a BC timestamp), never Null for a value;
// binary data its bytes; any other type the driver's text of it.
struct SqlDate {
  int16_t year;
  uint16_t month;
  uint16_t day;
  friend bool operator==(const SqlDate&, const SqlDate&) = default;
};
// A time of day, or a duration where the database has them in its TIME type (hours beyond 23, a
// sign).
struct SqlTime {
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint32_t fraction = 0;  // billionths of a second
  bool negative = false;  // a duration below zero
  friend bool operator==(const SqlTime&, const SqlTime&) = default;
};
struct SqlTimestamp {
  int16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint32_t fraction;  // billionths of a second
  friend bool operator==(const SqlTimestamp&, const SqlTimestamp&) = default;
};
using Bytes = std::vector<uint8_t>;
using Value = std::variant<Null, int64_t, double, float, String, SqlTimestamp, SqlDate, SqlTime, Bytes, uint64_t>;

// What ReadRow did: read a row, found no row to read, or failed. Tests true only for a row.
struct RowRead {
  enum Outcome : int8_t { Failed = -1, NoRow = 0, Row = 1 };
  Outcome outcome;
  explicit operator bool() const { return outcome == Row; }
  friend bool operator==(RowRead, RowRead) = default;
};

// The automation VT_ code of a value: 0 Empty, 1 Null, 2 Integer, 3 Long, 4 Single, 5 Double,
// 7 Date, 8 String, 17 Byte, 10 Error.
MARLIX_API uint16_t vartype(const Variant& value);

namespace detail {
struct Instance;
struct Access;
}  // namespace detail

class MARLIX_API ODBC {
 public:
  // A new object: not connected, five closed cursors, every status empty, the debug log off.
  ODBC();
  // A connection left open is closed: open cursors freed, what was not committed rolled back.
  ~ODBC();
  ODBC(const ODBC&) = delete;
  ODBC& operator=(const ODBC&) = delete;

  // Adds a user data source for a driver through the installer: DSN, Description, Server (blanks
  // trimmed, "(local)" when empty), Database, DBQ (the database again), UID and PWD when given.
  // 1 done, 0 refused by the installer (or a step failed, or a text holds a NUL), -1 while
  // connected. Records nothing.
  int32_t AddDSN(const String& strDataSourceName, const String& strDescription, const String& strServer,
                 const String& strDatabase, const String& strDriver, const String& strUserID,
                 const String& strPassword);

  // Removes a user data source of a driver: 1 done, 0 refused, -1 while connected. Records nothing.
  int32_t DelDSN(const String& strDataSourceName, const String& strDriver);

  // Hands out the data sources the driver manager knows, one per call, into strDSNA (name) and
  // strDSNB (driver). The first call of a pass reads the whole list and answers the number of
  // entries still to come; 0 marks the last, and the next call starts a new pass. -1 while
  // connected or when ODBC failed: a failure of the environment is reported in slot 0, one of the
  // driver manager's list itself leaves no report.
  int32_t EnumDSN(String& strDSNA, String& strDSNB);

  // Opens the connection to a data source with auto-commit off and records the driver's cursor
  // behaviour at commit and rollback in slot 0 (SeeSQL modes 4 and 5). 0 connected (also when it
  // already was: nothing is done then); -1 a failure before or at SQLConnect; -2 to -7 a failure
  // asking the behaviours (the handles the unwinding could not free tell which). Failures are in
  // slot 0; so is a text holding a NUL (-1). The user name and password come back as they read in
  // the ANSI code page. A name holding "=" is a connection string ("Driver=...;Database=..."),
  // which connects through SQLDriverConnect without prompting, with the user name and password,
  // when not empty, added as UID and PWD (in braces, "}" doubled, when they hold ";" or "}", begin
  // with "{" or begin or end with a blank); all else is the same.
  int16_t Connect(const String& strDataSourceName);
  int16_t Connect(const String& strDataSourceName, String& strUserName);
  int16_t Connect(const String& strDataSourceName, String& strUserName, String& strPassword);
  // The same with the user name and password given as values (literals, temporaries), for callers
  // that do not want them back.
  int16_t Connect(const String& strDataSourceName, const String& strUserName, const String& strPassword = {});

  // Releases the open cursors, rolls back what was not committed, disconnects and frees the
  // handles. The connection ends even when a step fails (a driver that refuses to disconnect is
  // made to, never committing). Empty when closed (or not connected); the Integer -1 when an ODBC
  // step failed (reported in slot 0), or the status number of a caught run-time failure.
  Variant Disconnect();

  // What the last report left in slot lngCursorNumber (0 to 5), by intMode: 0 the status code
  // (Integer), 1 the source, 2 the SQLSTATE, 3 the message, 4 and 5 the commit and rollback
  // behaviour. The Integer -1 for a slot number outside 0 to 5.
  Variant SeeSQL(int32_t lngCursorNumber, int16_t intMode = 0);

  // A column of the cursor's current row (from 1), read once per row and then answered from the
  // row's cache; intOpt 1 gives the column's SQL type, 2 its name. INTEGER and SMALLINT are Long,
  // TINYINT and BIT Byte, REAL Single, FLOAT and DOUBLE Double, TIMESTAMP Date, character,
  // NUMERIC, DECIMAL and BIGINT String (at most 254 bytes of the code page, a character the cut
  // splits dropped), other types Empty; an integer beyond its column's kind comes in the nearest
  // kind that holds it (Integer, Long, then String). A NULL, and a column whose read the driver
  // refused, is 0, "" or Empty of its kind. Empty without a row (an empty result, or past the end
  // when the last row was never read: a last row that was read keeps its values), for a closed
  // cursor, a position outside the columns or a caught run-time failure; records nothing.
  Variant GetSQL(int32_t lngCursorNumber, int32_t lngItemPosition, int16_t intOpt = 0);

  // Runs SQL text on cursor 1 to 5. A text starting with SELECT opens rows on their first row
  // (status 100 when there is none); COMMIT and ROLLBACK release every open cursor and end the
  // transaction (and fail, SQLSTATE 08S01, when the driver then calls the connection dead: nothing
  // was committed); anything else runs at once. An open cursor of that number is released first.
  // A text holding a NUL is refused. 0 done, -1 failed (reported in the cursor's slot; -1 alone
  // for a number outside 1 to 5).
  int16_t SetSQL(int32_t lngCursorNumber, const String& strSQLString);

  // The same with values bound to the text's "?" markers, in order, between prepare and execute
  // (everything else as above): Null is SQL NULL, int64_t a BIGINT, double and float a DOUBLE and
  // a REAL, String text in the code page, SqlTimestamp, SqlDate and SqlTime a timestamp, date and
  // time, Bytes binary data. From automation values: Empty and Null are NULL, Integer, Long and Byte
  // integers, Date a timestamp; an Error cannot be bound. -1 with a message in the cursor's slot
  // when the number of values is not the number of markers or a value cannot be bound.
  int16_t SetSQL(int32_t lngCursorNumber, const String& strSQLString, std::span<const Value> parameters);
  int16_t SetSQL(int32_t lngCursorNumber, const String& strSQLString, std::span<const Variant> parameters);

  // Runs one statement once for each row of values, on cursor 1 to 5: the text is prepared once
  // and each row's values go to its "?" markers as SetSQL's do. Where the driver takes arrays of
  // parameters, the rows go to it in blocks (a column's values may change kind from row to row,
  // texts may have any length); else the prepared statement runs once per row. Nothing is
  // committed: the caller commits or rolls back, as after SetSQL. An UPDATE or DELETE touching no
  // row counts as run. 0 when every row ran (and for no rows, when nothing is done); -1 when a row
  // failed: the cursor's slot names the first failed row by its place in the input (from 1) before
  // the driver's message ("3行目：..."), with its SQLSTATE and native error; the rows after it are
  // not run where the driver lets a block stop. A COMMIT or ROLLBACK text, or a row with another
  // number of values than the text's markers, is refused likewise. An open cursor of that number
  // is released first; the cursor is closed afterwards. The debug log gets one entry for the call:
  // the statement and the number of rows run.
  int16_t SetSQLRows(int32_t cursor, const String& strSQLString, std::span<const std::vector<Value>> rows);

  // The same for rows made one at a time: the source puts the next row into its argument (whose
  // storage it may reuse) and answers true, or answers false after the last row. An exception
  // from the source ends the call (-1, recorded in the slot as a caught failure) without running
  // the rows taken since the last block ran.
  using RowSource = std::function<bool(std::vector<Value>& row)>;
  int16_t SetSQLRows(int32_t cursor, const String& strSQLString, const RowSource& nextRow);

  // Moves the cursor to its next row. 0 moved; -1 at the end of the rows (status 100), on a
  // closed cursor (status 100) or a driver error (reported in the cursor's slot); -1 recording
  // nothing without a connection or for a number outside 1 to 5.
  int16_t FetSQL(int32_t lngCursorNumber);

  // Reads the cursor's current row into `row` (one Value per column, its storage reused) and moves
  // to the next row. The row is read as GetSQL reads it, one SQLGetData per column (and more for a
  // text or binary value longer than its column's buffer, so that every value comes whole), into
  // the same row cache: after GetSQL on the row nothing is read again. The first call on a query
  // asks the driver for the columns' types once more, as they stand after execution: a value that
  // the driver described as text before (SQLite's computed columns) comes as the number or bytes
  // that type promises. The move is FetSQL's, with its statuses: at the end of the rows status 100,
  // a driver error reported in the cursor's slot.
  // Row when `row` holds a row. Otherwise `row` is emptied and the result says why: NoRow after
  // the last row or an empty result (the slot keeps that status 100), on a closed cursor (status
  // 100, as FetSQL), for a number outside 1 to 5 or without a connection (nothing recorded);
  // Failed when a value could not be read (the driver's diagnostics of that read in the slot; the
  // cursor stays on the row) and on every call after a failed move (the slot keeps what the move
  // reported).
  RowRead ReadRow(int32_t cursor, std::vector<Value>& row);

  // The names of the cursor's columns, in order; empty for a closed cursor or a number outside
  // 1 to 5. Records nothing.
  std::vector<String> ColumnNames(int32_t cursor);

  // The debug log's path (String; empty while off). Assigning the path of a file in an existing
  // folder switches the log on for the object's life and writes a banner; any other value is
  // ignored.
  Variant printdebug() const;
  void printdebug(const Variant& value);

 private:
  friend struct detail::Access;
  std::unique_ptr<detail::Instance> instance_;
};

}  // namespace marlix
