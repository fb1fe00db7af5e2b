// SetSQLRows: one statement run for each of a sequence of rows of values on a numbered cursor. The
// text is prepared once; where the driver takes parameter arrays, the rows go to it in blocks
// bound column by column, else the prepared statement runs once per row. Nothing is committed.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/failure_frame.h"
#include "odbcapi/ansi_text.h"
#include "odbcapi/messages.h"
#include "statements/parameter_block.h"
#include "statements/statement_kind.h"

namespace marlix {
namespace {

using detail::CursorSlot;
using detail::Instance;
namespace messages = detail::messages;

constexpr char16_t kMethod[] = u"SetSQLRows";

// A block holds up to this many rows, within this many bytes of values. Inserting 100,000 rows on
// the SQLite3 driver, psqlODBC and MariaDB's, blocks of 64 and 256 rows were slower than 1,024
// and blocks of 4,096 and 16,384 no faster beyond the noise; the byte bound keeps the memory of
// long texts in check (a block of one row takes any size).
constexpr size_t kBlockRows = 1024;
constexpr size_t kBlockBytes = size_t{8} << 20;

// A status no driver writes: a row whose status the driver left as it was.
constexpr SQLUSMALLINT kStatusUnset = 0xFFFF;

using NextRow = std::function<const std::vector<Value>*()>;

String rowPrefix(size_t row) { return detail::widenAscii(std::to_string(row)) + messages::kFailedRowClose; }

// One call's prepared statement and where its rows stand.
class RowRun {
 public:
  RowRun(Instance& state, CursorSlot& slot) : state_(state), slot_(slot) {}
  ~RowRun() { release(); }
  RowRun(const RowRun&) = delete;
  RowRun& operator=(const RowRun&) = delete;

  int16_t run(const String& statement, const NextRow& next, const std::vector<Value>* row) {
    if (!prepare(statement)) return -1;
    detail::ParameterBlock block(markers_, arrays_ ? kBlockRows : 1, kBlockBytes);
    size_t taken = 0;  // rows taken from the source
    for (; row != nullptr; row = next()) {
      ++taken;
      if (row->size() != markers_) {
        // The rows before it run first, so that the report names the first row that failed.
        if (!runBlock(block)) return finish(-1);
        slot_.report(inRow(taken, detail::SlotStatus::parameterCount(markers_, row->size(), kMethod)));
        return finish(-1);
      }
      if (!block.add(*row)) {
        if (!runBlock(block)) return finish(-1);
        block.add(*row);
      }
      if (block.full() && !runBlock(block)) return finish(-1);
    }
    if (!runBlock(block)) return finish(-1);
    return finish(0);
  }

 private:
  static detail::SlotStatus inRow(size_t row, detail::SlotStatus status) {
    status.ErrorMessage = rowPrefix(row) + status.ErrorMessage.value_or(String());
    return status;
  }

  // The statement's call `rc` failed: its diagnostics reported in the slot.
  bool statementFailed(SQLRETURN rc) { return state_.failed(rc, slot_, detail::kStatement, kMethod); }

  // The driver's diagnostics of the statement, naming the row (from 1) that failed.
  bool failRow(size_t row) {
    detail::DiagnosticRecord record = detail::ReadDiagnostics(*state_.Api, detail::kStatement, slot_.Handle);
    record.Message = rowPrefix(row) + record.Message;
    state_.ReportDiagnostics(slot_, detail::kStatement, record, kMethod);
    return false;
  }

  bool prepare(const String& statement) {
    if (slot_.open() && state_.ReleaseCursor(slot_, kMethod) != 0) return false;
    if (state_.failed(state_.Api->SQLAllocHandle(SQL_HANDLE_STMT, state_.ConnectionHandle, &slot_.Handle), slot_,
                      detail::kConnection, kMethod)) {
      slot_.Handle = SQL_NULL_HSTMT;
      return false;
    }
    allocated_ = true;
    text_ = detail::ansi().encode(statement);
    if (statementFailed(state_.Api->SQLPrepare(slot_.Handle, reinterpret_cast<SQLCHAR*>(text_.data()), SQL_NTS)))
      return false;
    SQLSMALLINT markers = 0, columns = 0;
    if (statementFailed(state_.Api->SQLNumParams(slot_.Handle, &markers))) return false;
    if (statementFailed(state_.Api->SQLNumResultCols(slot_.Handle, &columns))) return false;
    markers_ = static_cast<size_t>(std::max<SQLSMALLINT>(markers, 0));
    results_ = columns > 0;
    // Rows that give results (a query) run one at a time, each result closed before the next.
    arrays_ = markers_ > 0 && !results_ && takeArrays();
    return true;
  }

  bool setAttribute(SQLINTEGER attribute, SQLPOINTER value) {
    return state_.Api->SQLSetStmtAttr(slot_.Handle, attribute, value, 0) == SQL_SUCCESS;
  }

  // Asks whether the driver takes parameter arrays and sets the statement up for them: bound by
  // column, with a status per row and the number of rows processed. False, with one row per
  // execution set again, where the driver does not take them (or changes the array's size).
  bool takeArrays() {
    SQLUINTEGER counts = 0;
    if (!detail::succeeded(state_.Api->SQLGetInfo(state_.ConnectionHandle, SQL_PARAM_ARRAY_ROW_COUNTS, &counts,
                                                  sizeof counts, nullptr)))
      return false;
    statuses_.assign(kBlockRows, kStatusUnset);
    if (setAttribute(SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN)) &&
        setAttribute(SQL_ATTR_PARAM_STATUS_PTR, statuses_.data()) &&
        setAttribute(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed_) &&
        setAttribute(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(kBlockRows))) {
      paramsetSize_ = kBlockRows;
      return true;
    }
    setAttribute(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{1}));
    setAttribute(SQL_ATTR_PARAM_STATUS_PTR, nullptr);
    setAttribute(SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr);
    return false;
  }

  // Runs the rows of the block, which is then empty. False after a failure was reported, naming
  // the first row that failed.
  bool runBlock(detail::ParameterBlock& block) {
    const size_t rows = block.rows();
    if (rows == 0) return true;
    const size_t first = done_ + 1;
    if (arrays_ && rows != paramsetSize_) {
      if (!setAttribute(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(rows))) return failRow(first);
      paramsetSize_ = rows;
    }
    if (!block.bind(*state_.Api, slot_.Handle)) return failRow(first);
    if (arrays_) {
      std::fill_n(statuses_.begin(), rows, kStatusUnset);
      processed_ = 0;
    }
    const SQLRETURN result = state_.Api->SQLExecute(slot_.Handle);
    // An UPDATE or DELETE that touched no row answers "no data": the row ran.
    if (detail::succeeded(result) || result == SQL_NO_DATA) {
      if (const size_t failed = failedWithInfo(rows); failed < rows) return failRow(first + failed);
    } else if (const std::optional<size_t> failed = failedRow(rows)) {
      return failRow(first + *failed);
    } else if (!runRowByRow(block, first)) {
      return false;
    }
    if (results_) state_.Api->SQLFreeStmt(slot_.Handle, SQL_CLOSE);
    done_ += rows;
    block.clear();
    return true;
  }

  // After an execution that succeeded: the first row the driver marked as failed (a driver may go
  // on past a failed row and answer success with information), or `rows` for none.
  size_t failedWithInfo(size_t rows) const {
    if (!arrays_) return rows;
    const auto failed = std::find(statuses_.begin(), statuses_.begin() + static_cast<ptrdiff_t>(rows), SQL_PARAM_ERROR);
    return static_cast<size_t>(failed - statuses_.begin());
  }

  // After an execution of a block that failed, the first row that failed, as far as the driver
  // tells: the first row marked as failed (psqlODBC); else the first row not marked as run, where
  // the driver marks the rows it ran; else, where it counted rows processed but marked none, the
  // row after those (the SQLite3 driver counts the rows it ran before the failed one). Nothing
  // when it tells neither (MariaDB's, which runs a block as one statement that fails whole).
  std::optional<size_t> failedRow(size_t rows) const {
    if (!arrays_) return 0;
    const auto begin = statuses_.begin(), end = statuses_.begin() + static_cast<ptrdiff_t>(rows);
    if (const auto marked = std::find(begin, end, SQL_PARAM_ERROR); marked != end) return static_cast<size_t>(marked - begin);
    const auto ran = [](SQLUSMALLINT status) { return status == SQL_PARAM_SUCCESS || status == SQL_PARAM_SUCCESS_WITH_INFO; };
    if (std::any_of(begin, end, ran)) return static_cast<size_t>(std::find_if_not(begin, end, ran) - begin);
    if (processed_ >= 1 && processed_ <= rows) return std::min<size_t>(processed_, rows - 1);
    return std::nullopt;
  }

  // A block that failed without telling which row: its rows again one at a time, up to the
  // first that fails (which is then reported); true when none does.
  bool runRowByRow(detail::ParameterBlock& block, size_t first) {
    setAttribute(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{1}));
    paramsetSize_ = 1;
    for (size_t row = 0; row < block.rows(); ++row) {
      if (!block.bindRow(*state_.Api, slot_.Handle, row)) return failRow(first + row);
      const SQLRETURN result = state_.Api->SQLExecute(slot_.Handle);
      if (!detail::succeeded(result) && result != SQL_NO_DATA) return failRow(first + row);
    }
    return true;
  }

  // The call's one log entry, the statement freed and the slot closed: with its report kept after
  // a failure, cleared after success.
  int16_t finish(int16_t result) {
    state_.WriteLog(detail::logPrefix(kMethod, reinterpret_cast<intptr_t>(slot_.Handle)) + messages::kStatementOpen +
                    detail::ansi().decode(text_) + messages::kRowsExecutedOpen +
                    detail::widenAscii(std::to_string(done_)) + messages::kRowsExecutedClose);
    const SQLRETURN freed = state_.Api->SQLFreeHandle(SQL_HANDLE_STMT, slot_.Handle);
    if (result == 0 && state_.failed(freed, slot_, detail::kConnection, kMethod)) {
      slot_.Handle = SQL_NULL_HSTMT;
      return -1;
    }
    slot_.Handle = SQL_NULL_HSTMT;
    if (result == 0) slot_.close();
    return result;
  }

  // A statement left by a failure before its end (a failed prepare, an exception of the source).
  void release() noexcept {
    if (!allocated_ || slot_.Handle == SQL_NULL_HSTMT) return;
    state_.Api->SQLFreeHandle(SQL_HANDLE_STMT, slot_.Handle);
    slot_.Handle = SQL_NULL_HSTMT;
    slot_.InUse = 0;
  }

  Instance& state_;
  CursorSlot& slot_;
  bool allocated_ = false;  // the slot's handle is this call's statement
  std::string text_;
  size_t markers_ = 0;
  bool results_ = false;
  bool arrays_ = false;
  size_t paramsetSize_ = 1;
  std::vector<SQLUSMALLINT> statuses_;
  SQLULEN processed_ = 0;
  size_t done_ = 0;  // rows run
};

int16_t setSQLRows(Instance& state, int32_t cursor, const String& text, const NextRow& next) {
  CursorSlot* slot = state.statementCursor(cursor);
  if (slot == nullptr) return -1;
  return detail::guarded(*slot, int16_t{-1}, [&]() -> int16_t {
    if (!state.connected()) {
      slot->report(detail::SlotStatus::notConnected());
      return -1;
    }
    if (detail::holdsNul(text)) {
      slot->report(detail::SlotStatus::nulInText(kMethod));
      return -1;
    }
    const String statement = detail::trimSpaces(text);
    const std::vector<Value>* first = next();
    if (first == nullptr) return 0;  // no rows: nothing to run
    const detail::StatementKind kind = detail::statementKind(statement);
    if (kind == detail::StatementKind::Commit || kind == detail::StatementKind::Rollback) {
      // The end of a transaction is SetSQL's, and takes no values.
      slot->report(detail::SlotStatus::parameterCount(0, first->size(), kMethod));
      return -1;
    }
    RowRun run(state, *slot);
    return run.run(statement, next, first);
  });
}

}  // namespace

int16_t ODBC::SetSQLRows(int32_t cursor, const String& strSQLString, std::span<const std::vector<Value>> rows) {
  size_t next = 0;
  return setSQLRows(*instance_, cursor, strSQLString,
                    [&]() -> const std::vector<Value>* { return next < rows.size() ? &rows[next++] : nullptr; });
}

int16_t ODBC::SetSQLRows(int32_t cursor, const String& strSQLString, const RowSource& nextRow) {
  std::vector<Value> row;
  return setSQLRows(*instance_, cursor, strSQLString,
                    [&]() -> const std::vector<Value>* { return nextRow(row) ? &row : nullptr; });
}

}  // namespace marlix
