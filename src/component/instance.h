// The state one ODBC object owns: the two ODBC handles, the debug log path, the cursor limit and
// the table of six cursor slots (slot 0 the connection, 1 to 5 the statement cursors), plus the
// private operations that the public methods share.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "marlix/odbc.h"
#include "odbcapi/odbc_api.h"

namespace marlix::detail {

// Descriptor of one result column, filled when a query is described; Value caches the column's
// value in the current row.
struct ColumnInfo {
  int16_t DataType = 0;
  int16_t NameLength = 0;
  String Name;
  int32_t ColumnSize = 0;
  int16_t DecimalDigits = 0;
  Variant Value;
  int16_t Nullable = 0;
};

// One cursor slot: the statement (or, for slot 0, the connection) and the status it reports.
struct CursorSlot {
  SQLHSTMT Handle = SQL_NULL_HSTMT;
  String Tag;                       // never assigned
  std::vector<ColumnInfo> Columns;  // index 0 is never filled; empty = never allocated
  int32_t InUse = 0;                // 1 open, 0 closed
  int16_t ValuesCached = 0;         // -1 when Columns[i].Value hold the current row
  int16_t StatusCode = 0;
  String ErrorSource;
  String SqlState;
  String ErrorMessage;
  int16_t RollbackBehavior = 0;  // slot 0 only
  int16_t CommitBehavior = 0;    // slot 0 only

  // Back to a closed slot: one empty column record, not in use, no cached values, status cleared.
  // Handle and the behaviour fields are left to the caller.
  void reset();
};

inline constexpr int kSlotCount = 6;

// Handle kinds that ReportOdbcError reads diagnostics from.
enum HandleKind : int16_t { kEnvironment = SQL_HANDLE_ENV, kConnection = SQL_HANDLE_DBC, kStatement = SQL_HANDLE_STMT };

struct Instance {
  String LogFilePath;
  mutable bool LogEntryCut = false;  // the last log write was cut short: the next entry starts a new line
  int32_t CursorLimit = 5;
  std::array<CursorSlot, kSlotCount> Cursors;
  SQLHENV EnvironmentHandle = SQL_NULL_HENV;
  SQLHDBC ConnectionHandle = SQL_NULL_HDBC;

  // Data source enumeration, kept between EnumDSN calls.
  std::vector<String> EnumNames;
  std::vector<String> EnumDescriptions;
  int32_t EnumRemaining = 0;

  // The driver manager and installer functions this object calls.
  const OdbcApi* Api = &realOdbcApi();

  bool connected() const { return Cursors[0].InUse == 1; }

  // The slot of a cursor number; a number outside the table is the run-time failure 9.
  CursorSlot& slot(int64_t index);

  // Appends one entry and a CR LF to the debug log; does nothing while the log is off, never fails.
  void WriteLog(const String& text) const noexcept;

  // Reads the first diagnostic record of a handle into a slot and the log. 0, or -1 after an
  // invalid handle or a caught failure.
  int16_t ReportOdbcError(CursorSlot& slot, int16_t handleType, const String& methodName) noexcept;

  // Frees the statement of an open slot and resets it. 0, or -1 when the release failed.
  int16_t ReleaseCursor(CursorSlot& slot, const String& methodName) noexcept;
};

// "ZadorizadEDAZ:" followed by a method name: the source of a method's own reports.
String sourceOf(const String& methodName);

// The prefixes of debug log entries: "ZadorizadEDAZ:(Method):", and with a number (a native error,
// a handle value) "ZadorizadEDAZ:(Method)[number]:".
String logPrefix(const String& methodName);
String logPrefix(const String& methodName, long long number);

}  // namespace marlix::detail
