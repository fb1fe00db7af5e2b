// One run of the writing benchmark in C++ (started by write_bench.py, one process per run):
//
//   marlix_bench_insert [--plain] CONNECTION USER PASSWORD ROWS DDL
//
// makes the table bench_insert anew (DDL), inserts ROWS rows of (INTEGER, a text of 20 to 40
// characters, DOUBLE, TIMESTAMP) with one SetSQLRows call and commits, and prints
// "seconds=S cpu=C rows=N": the time and processor time of the call and the commit. With
// --plain the same rows go through plain ODBC instead: one prepared statement and arrays of
// 1,024 rows bound by column, the calls the component makes for a block, nothing converted: the
// cost of the driver's own array execution.
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "marlix/odbc.h"
#include "marlix/text.h"

namespace {

using marlix::String;
using marlix::Value;

// Adds the user and system processor time that getrusage reports for this process, seconds and
// microseconds apart: 1 s 500000 us of user time and 0 s 250000 us of system time give 1.75.
double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Row i of the benchmark, as write_bench.py makes it.
std::vector<Value> benchRow(long i) {
  static const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The prefix plus all 52 letters is at least 59 characters, so the cut always keeps exactly 20 +
  // i % 21 characters, 20 to 40. Row 5 keeps 25 characters: "name-5-" and the letters a to r.
  const std::string name = ("name-" + std::to_string(i) + "-" + letters).substr(0, static_cast<size_t>(20 + i % 21));
  // Every 86400 rows fill one day, second by second. After that the day of the month goes up by
  // one and wraps after 28 days: row 90000 has second 3600, so it is 01:00:00 on day 2.
  const long second = i % 86400;
  // The amount is i * 1.25 + 0.01, so row 4 gets 5.01.
  return {int64_t{i}, marlix::fromUtf8(name), static_cast<double>(i) * 1.25 + 0.01,
          marlix::SqlTimestamp{2024, 1, static_cast<uint16_t>(1 + i / 86400 % 28), static_cast<uint16_t>(second / 3600),
                               static_cast<uint16_t>(second / 60 % 60), static_cast<uint16_t>(second % 60), 0}};
}

// The plain ODBC run; false after a failure (its diagnostics printed).
bool plainInsert(const std::string& connection, long rows, const std::string& ddl, double& seconds, double& cpu) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  // With autocommit off nothing is kept until SQLEndTran commits, so the timed part below includes
  // the commit of all rows.
  SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  // Prints the first diagnostic record of the handle and answers false, so a failing step can end
  // the run with return failed(...).
  const auto failed = [&](SQLSMALLINT type, SQLHANDLE handle) {
    SQLCHAR state[6] = {}, message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
    std::fprintf(stderr, "%s %s\n", state, message);
    return false;
  };
  // Each statement gets its own handle, which is freed at once. SQL_NO_DATA, a statement that
  // touches no rows, counts as success.
  const auto exec = [&](const std::string& sql) {
    SQLHSTMT s = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s);
    const SQLRETURN rc = SQLExecDirect(s, (SQLCHAR*)sql.c_str(), SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
  };
  // A copy, since SQLDriverConnect takes a writable SQLCHAR pointer.
  std::string text = connection;
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)text.data(), SQL_NTS, nullptr, 0, nullptr,
                                      SQL_DRIVER_NOPROMPT)))
    return failed(SQL_HANDLE_DBC, dbc);
  // Its answer is ignored; only the DDL and its commit decide whether the run goes on.
  exec("DROP TABLE IF EXISTS bench_insert");
  if (!exec(ddl) || !SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT))) return failed(SQL_HANDLE_DBC, dbc);

  // The rows in column arrays, as the component's blocks hold them.
  constexpr size_t kBlock = 1024, kText = 64;
  const size_t count = static_cast<size_t>(rows);
  std::vector<int64_t> ids(count);
  // Each name gets a slot of kText bytes at i * kText, with no terminator. The names of benchRow
  // are at most 40 bytes, and nameLengths holds each one's length.
  std::vector<char> names(count * kText);
  // fixedLengths stays all zeros and serves the three fixed-size columns. 0 is neither
  // SQL_NULL_DATA nor a data-at-execution mark, so each value is sent as bound.
  std::vector<SQLLEN> nameLengths(count), fixedLengths(count, 0);
  std::vector<double> amounts(count);
  std::vector<SQL_TIMESTAMP_STRUCT> created(count);
  // The rows are converted into the arrays before the clock starts, so building and converting
  // them is not timed.
  for (size_t i = 0; i < count; ++i) {
    const std::vector<Value> row = benchRow(static_cast<long>(i));
    ids[i] = std::get<int64_t>(row[0]);
    const std::string name = marlix::toUtf8(std::get<String>(row[1]));
    std::memcpy(&names[i * kText], name.data(), name.size());
    nameLengths[i] = static_cast<SQLLEN>(name.size());
    amounts[i] = std::get<double>(row[2]);
    const marlix::SqlTimestamp& t = std::get<marlix::SqlTimestamp>(row[3]);
    created[i] = {t.year, t.month, t.day, t.hour, t.minute, t.second, t.fraction};
  }

  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = processorSeconds();
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  if (!SQL_SUCCEEDED(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO bench_insert VALUES (?, ?, ?, ?)", SQL_NTS)))
    return failed(SQL_HANDLE_STMT, stmt);
  // Binding by column: each parameter points at an array with one element per row of the block.
  SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0);
  // Blocks of kBlock rows, the last one shorter: 2500 rows run as 1024, 1024 and 452. Each block
  // rebinds all four parameters at its first row's element, so the same arrays serve every block.
  // With no rows, only the prepare and the commit run.
  for (size_t first = 0; first < count; first += kBlock) {
    const size_t n = std::min(kBlock, count - first);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(n), 0);
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &ids[first], 8, &fixedLengths[first]);
    // For character arrays bound by column, the driver steps from one element to the next by the
    // buffer length. So kText here has to equal the slot size used in names.
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, kText, 0, &names[first * kText], kText,
                     &nameLengths[first]);
    SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &amounts[first], 8, &fixedLengths[first]);
    // Column size 29 and 9 decimal digits allow fractions of a second down to nanoseconds, the
    // unit of the fraction field.
    SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, &created[first],
                     sizeof(SQL_TIMESTAMP_STRUCT), &fixedLengths[first]);
    // A failed block ends the run, and the blocks before it are never committed.
    if (!SQL_SUCCEEDED(SQLExecute(stmt))) return failed(SQL_HANDLE_STMT, stmt);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT))) return failed(SQL_HANDLE_DBC, dbc);
  // Both clocks are read after the commit, so time and processor time cover the prepare, every
  // execute and the commit.
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cpu = processorSeconds() - cpuStart;
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // --plain counts only as the first of exactly seven arguments. Shifting argv past it puts the
  // other arguments at the positions they have without it.
  const bool plain = argc == 7 && std::strcmp(argv[1], "--plain") == 0;
  if (plain) {
    ++argv;
    --argc;
  }
  if (argc != 6) {
    std::fprintf(stderr, "usage: marlix_bench_insert [--plain] CONNECTION USER PASSWORD ROWS DDL\n");
    return 2;
  }
  // atol gives 0 for a count that is not a number; the loops that make rows then do not run.
  const long rows = std::atol(argv[4]);
  if (plain) {
    double seconds = 0, cpu = 0;
    // Plain ODBC gets the user and password appended to the connection string as UID and PWD; the
    // component gets them as separate arguments.
    const std::string connection = std::string(argv[1]) + ";UID=" + argv[2] + ";PWD=" + argv[3];
    if (!plainInsert(connection, rows, argv[5], seconds, cpu)) return 1;
    std::printf("seconds=%.9f cpu=%.9f rows=%ld\n", seconds, cpu, rows);
    return 0;
  }
  marlix::ODBC db;
  if (db.Connect(marlix::fromUtf8(argv[1]), marlix::fromUtf8(argv[2]), marlix::fromUtf8(argv[3])) != 0) return 1;
  // Its answer is ignored. The DDL and the COMMIT after it must both answer 0.
  db.SetSQL(1, u"DROP TABLE IF EXISTS bench_insert");
  if (db.SetSQL(1, marlix::fromUtf8(argv[5])) != 0 || db.SetSQL(1, u"COMMIT") != 0) return 1;
  // All rows are made before the clock starts, so only SetSQLRows and the COMMIT are timed.
  std::vector<std::vector<Value>> made;
  made.reserve(static_cast<size_t>(rows));
  for (long i = 0; i < rows; ++i) made.push_back(benchRow(i));

  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = processorSeconds();
  // && stops at a failed insert, so no COMMIT is sent in that case.
  const bool ok = db.SetSQLRows(1, u"INSERT INTO bench_insert VALUES (?, ?, ?, ?)", made) == 0 &&
                  db.SetSQL(1, u"COMMIT") == 0;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = processorSeconds() - cpuStart;
  if (!ok) {
    // The message of the failure is taken from SeeSQL(1, 3) as a String and printed.
    const marlix::Variant message = db.SeeSQL(1, 3);
    std::fprintf(stderr, "%s\n", marlix::toUtf8(std::get<String>(message)).c_str());
    return 1;
  }
  db.Disconnect();
  // The same three fields as the plain run prints, so both modes are read alike.
  std::printf("seconds=%.9f cpu=%.9f rows=%ld\n", seconds, cpu, rows);
  return 0;
}
