// The state one ODBC object owns: the two ODBC handles, the debug log path, the cursor limit and
// the table of six cursor slots (slot 0 the connection, 1 to 5 the statement cursors), plus the
// private operations that the members share.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/slot_status.h"
#include "marlix/odbc.h"
#include "odbcapi/odbc_api.h"
#include "platform/log_file.h"

namespace marlix::detail {

// The first diagnostic record of an ODBC handle as SQLGetDiagRec gave it.
struct DiagnosticRecord {
  SQLRETURN Result = SQL_NO_DATA;  // of SQLGetDiagRec
  int16_t NativeError = 0;         // low 16 bits
  String SqlState;
  String Message;
};

// How a column's values are read: the C type of its SQLGetData call, chosen once when the query is
// described, and what GetSQL and ReadRow make of what it gives.
enum class ReadKind : uint8_t {
  Double,       // SQL_FLOAT, SQL_DOUBLE: SQL_C_DOUBLE
  Real,         // SQL_REAL: SQL_C_FLOAT
  Integer,      // SQL_SMALLINT, SQL_INTEGER: SQL_C_SBIGINT
  TinyInteger,  // SQL_TINYINT: SQL_C_SBIGINT
  Bit,          // SQL_BIT: SQL_C_BIT
  Text,         // character, NUMERIC, DECIMAL: SQL_C_CHAR
  BigInteger,   // SQL_BIGINT: SQL_C_CHAR, the decimal text
  Timestamp,    // SQL_C_CHAR, the fields made from the text (or the driver's structure)
  Guid,         // SQL_C_GUID
  Date,         // SQL_DATE, SQL_TYPE_DATE: SQL_C_CHAR, the driver's text (dates the structure cannot carry)
  Time,         // SQL_TIME, SQL_TYPE_TIME: SQL_C_CHAR, the driver's text (a fraction, a duration's sign)
  Binary,       // SQL_C_BINARY
  OtherText,    // any other type (wide text, intervals, ...): SQL_C_CHAR
};

// One column of the current row as the driver gave it. One read per row fills it (GetSQL and
// ReadRow share it); each derives its own value from it.
struct RowValue {
  SQLRETURN Result = SQL_SUCCESS;  // of the read's first SQLGetData call
  SQLLEN Indicator = 0;            // its length or indicator (SQL_NULL_DATA for NULL)
  union {
    int64_t Integer;
    double Double;
    float Real;
    uint8_t Bit;
    TIMESTAMP_STRUCT Timestamp;
    SQLGUID Guid;
  } Fixed{};                           // fixed-size C types, zeroed before each read
  std::string Bytes;                   // text and binary: the buffer, allocated at the first read
  size_t Length = 0;                   // text and binary: bytes of the whole value held in Bytes
  DiagnosticRecord Failure;            // a read that failed: the statement's diagnostics then
  bool VariantReady = false;           // ColumnInfo::Value holds GetSQL's text of this row
  bool FieldsKnown = false;            // a timestamp: Fixed.Timestamp holds the value's fields
};

// Descriptor of one result column, filled when a query is described, with the row cache of the
// column's value in the current row: Raw as read, and for texts Value as GetSQL gives it.
// NameLength, DecimalDigits, Nullable and ValueLength complete the record of what the driver
// described and read; no member answers them, they are kept for the record (and its tests).
struct ColumnInfo {
  int16_t DataType = 0;
  int16_t NameLength = 0;  // of the name in bytes of the code page, as described (also when cut)
  String Name;
  int32_t ColumnSize = 0;  // as the driver described the column
  int16_t DecimalDigits = 0;
  Variant Value;
  int16_t Nullable = 0;
  int32_t ValueLength = 0;  // character columns: byte length of the value last read, -1 for none

  // The SQL type the driver reports for the column once the query has run, asked by the first
  // ReadRow of the query (RowTypeAsked); ReadRow types its values by it, GetSQL by DataType.
  int16_t RowDataType = 0;
  bool RowTypeAsked = false;

  ReadKind Kind = ReadKind::OtherText;  // how values are read, chosen from DataType and ColumnSize
  SQLSMALLINT CType = SQL_C_CHAR;
  SQLLEN BufferSize = 256;  // bytes announced to SQLGetData
  RowValue Raw;
};

// One cursor slot: the statement (or, for slot 0, the connection) and the status it reports.
struct CursorSlot {
  SQLHSTMT Handle = SQL_NULL_HSTMT;  // null whenever the slot is closed
  std::vector<ColumnInfo> Columns;   // index 0 is never filled; empty = never allocated
  int32_t InUse = 0;                 // 1 open, 0 closed
  int16_t ValuesCached = 0;          // -1 when Columns[i].Raw hold the current row
  bool OnRow = false;                // the last fetch gave a row the driver can still read
  // The status a client reads with SeeSQL; written only through report().
  int16_t StatusCode = 0;
  String ErrorSource;
  String SqlState;
  String ErrorMessage;
  int16_t RollbackBehavior = 0;  // slot 0 only
  int16_t CommitBehavior = 0;    // slot 0 only

  bool open() const { return InUse == 1; }

  // Stores a report in the status fields; the fields it does not carry keep their values.
  void report(const SlotStatus& status);

  // Back to a closed slot after its statement was released: one empty column record, not in use,
  // no handle, no cached values, status cleared. The behaviour fields stay.
  void close();

  // Closed without a release that succeeded (its statement was freed regardless, or went with its
  // connection): not in use, no handle, no row. The status keeps the report of why, the columns
  // stay as they were described.
  void abandon();
};

// Cursor numbers 1 to 5; slot 0 is the connection's.
inline constexpr int32_t kCursorLimit = 5;
inline constexpr int kSlotCount = kCursorLimit + 1;

// Handle kinds that ReportOdbcError reads diagnostics from.
enum HandleKind : int16_t { kEnvironment = SQL_HANDLE_ENV, kConnection = SQL_HANDLE_DBC, kStatement = SQL_HANDLE_STMT };

struct Instance {
  String LogFilePath;
  mutable bool LogEntryCut = false;  // the last log write was cut short: the next entry starts a new line
  mutable OpenLogFile LogFile;
  static constexpr int32_t CursorLimit = kCursorLimit;  // the highest cursor number, fixed
  std::array<CursorSlot, kSlotCount> Cursors;
  SQLHENV EnvironmentHandle = SQL_NULL_HENV;
  SQLHDBC ConnectionHandle = SQL_NULL_HDBC;

  // Data source enumeration, kept between EnumDSN calls.
  std::vector<String> EnumNames;
  std::vector<String> EnumDescriptions;
  int32_t EnumRemaining = 0;

  // The driver manager and installer functions this object calls.
  const OdbcApi* Api = &realOdbcApi();

  CursorSlot& connection() { return Cursors[0]; }
  bool connected() const { return Cursors[0].InUse == 1; }

  // The statement cursors 1 to CursorLimit, in order.
  std::span<CursorSlot> statementCursors() { return std::span(Cursors).subspan(1, static_cast<size_t>(CursorLimit)); }

  // The slot of a statement cursor number (1 to CursorLimit), or of any slot number (0 to
  // CursorLimit); null for a number outside.
  CursorSlot* statementCursor(int64_t number) { return number >= 1 ? anySlot(number) : nullptr; }
  CursorSlot* anySlot(int64_t number) {
    return number >= 0 && number <= CursorLimit ? &Cursors[static_cast<size_t>(number)] : nullptr;
  }

  // Allocates an ODBC 3 environment for `method`. False after a failure, reported in slot 0, with
  // nothing left allocated. `allocated` tells whether the environment is held, also when a run-time
  // failure escapes half way.
  bool openEnvironment(std::u16string_view method, bool& allocated);

  // Frees the environment; a failed free is reported in slot 0 from the environment's diagnostics.
  // False when the free failed.
  bool freeEnvironment(std::u16string_view method);

  // The one step after an ODBC call: true when `rc` is a failure, whose diagnostics have then been
  // read from the handle of kind `diagnosticsOf` and reported in `slot` as `method`'s. A helper
  // that answers false (or -1) after a failed call has reported it this way.
  bool failed(SQLRETURN rc, CursorSlot& slot, int16_t diagnosticsOf, std::u16string_view method) noexcept;

  // Frees the connection handle, then the environment, as a failed Connect unwinds and Disconnect
  // ends. A failed free is reported in slot 0 and stops there: what was not freed stays allocated.
  // Where the diagnostics of a failed free of the connection handle are read differs by design:
  // Connect reads them from the environment (kEnvironment), Disconnect from the connection itself
  // (kConnection). A failed free of the environment is read from the environment.
  enum class Freed { Both, ConnectionKept, EnvironmentKept };
  Freed freeHandles(std::u16string_view method, int16_t connectionFreeDiagnosticsOf);

  // Appends one entry and a CR LF to the debug log; does nothing while the log is off, never fails.
  void WriteLog(const String& text) const noexcept;

  // Reads the first diagnostic record of a handle into a slot and the log. 0, or -1 after an
  // invalid handle or a caught failure.
  int16_t ReportOdbcError(CursorSlot& slot, int16_t handleType, std::u16string_view methodName) noexcept;

  // Reports a diagnostic record read before (ReadDiagnostics) as ReportOdbcError does.
  int16_t ReportDiagnostics(CursorSlot& slot, int16_t handleType, const DiagnosticRecord& record,
                            std::u16string_view methodName) noexcept;

  // Frees the statement of an open slot and closes it. 0, or -1 when the release failed.
  int16_t ReleaseCursor(CursorSlot& slot, std::u16string_view methodName) noexcept;

  // Moves an open cursor to its next row, as FetSQL and ReadRow move: true on a row (the cache
  // then waits for it); at the end of the rows status 100, on a driver error its diagnostics
  // reported as `methodName`'s.
  bool NextRow(CursorSlot& slot, std::u16string_view methodName);
};

// The first diagnostic record of a handle.
DiagnosticRecord ReadDiagnostics(const OdbcApi& api, int16_t handleType, SQLHANDLE handle);

// The prefixes of debug log entries: "ZadorizadEDAZ:(Method):", and with a number (a native error,
// a handle value) "ZadorizadEDAZ:(Method)[number]:".
String logPrefix(std::u16string_view methodName);
String logPrefix(std::u16string_view methodName, long long number);

// The state behind an object, for the component's own code and its tests.
struct Access {
  static Instance& of(ODBC& object) { return *object.instance_; }
  static const Instance& of(const ODBC& object) { return *object.instance_; }
};
inline Instance& instanceOf(ODBC& object) { return Access::of(object); }

}  // namespace marlix::detail
