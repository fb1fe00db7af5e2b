// Reads a table through the component and, as the reference in the same process, through plain
// ODBC calls (one SQLGetData per column, as the component makes), and prints the time ratio.
//   marlix_row_read_bench [ROWS]        (default 20000)
// It runs on the SQLite3 driver in a private unixODBC configuration in a temporary folder.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "marlix/odbc.h"
#include "odbcapi/odbc_api.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds elapsed on the steady clock since start.
double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Plain ODBC: the same query, every column read with one SQLGetData into a typed buffer.
long referenceRead(const char* dsn) {
  // Calls go through the table realOdbcApi answers; return codes are not checked, and no column is
  // described first, unlike read_rows in bench/plain_odbc.c.
  const marlix::detail::OdbcApi& api = marlix::detail::realOdbcApi();
  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT stmt;
  api.SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  api.SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  api.SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  api.SQLConnect(dbc, (SQLCHAR*)dsn, SQL_NTS, (SQLCHAR*)"", SQL_NTS, (SQLCHAR*)"", SQL_NTS);
  api.SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  api.SQLPrepare(stmt, (SQLCHAR*)"SELECT id, name, amount, created FROM t", SQL_NTS);
  api.SQLExecute(stmt);
  long rows = 0;
  // One SQLGetData per column into a typed local; values and indicators are discarded, only the
  // row count is kept.
  while (marlix::detail::succeeded(api.SQLFetch(stmt))) {
    SQLINTEGER id;
    char name[256];
    double amount;
    TIMESTAMP_STRUCT created;
    SQLLEN indicator;
    api.SQLGetData(stmt, 1, SQL_C_LONG, &id, sizeof id, &indicator);
    api.SQLGetData(stmt, 2, SQL_C_CHAR, name, 255, &indicator);
    api.SQLGetData(stmt, 3, SQL_C_DOUBLE, &amount, sizeof amount, &indicator);
    api.SQLGetData(stmt, 4, SQL_C_TYPE_TIMESTAMP, &created, sizeof created, &indicator);
    ++rows;
  }
  api.SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  api.SQLDisconnect(dbc);
  api.SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  api.SQLFreeHandle(SQL_HANDLE_ENV, env);
  return rows;
}

long componentRead(const marlix::String& dsn) {
  marlix::ODBC db;
  // Connecting and disconnecting fall inside the caller's timing here, as in referenceRead.
  db.Connect(dsn);
  db.SetSQL(1, u"SELECT id, name, amount, created FROM t");
  long rows = 0;
  // SetSQL leaves the cursor on its first row, so the do-while reads that row before any FetSQL; a
  // status of 100 right after SetSQL skips the loop, and FetSQL answering other than 0 ends it.
  if (db.SeeSQL(1) != marlix::Variant(int16_t{100})) {
    do {
      for (int32_t column = 1; column <= 4; ++column) db.GetSQL(1, column);
      ++rows;
    } while (db.FetSQL(1) == 0);
  }
  db.Disconnect();
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  // atol gives 0 for a non-number, leaving the table empty.
  const long rows = argc > 1 ? std::atol(argv[1]) : 20000;
  char folderName[] = "/tmp/marlix-bench-XXXXXX";
  // mkdtemp replaces the XXXXXX in folderName in place, which then names the created folder.
  if (mkdtemp(folderName) == nullptr) return 1;
  const std::filesystem::path folder(folderName);
  std::ofstream(folder / "odbcinst.ini") << "[SQLite3]\nDriver=" MARLIX_SQLITE_DRIVER "\n";
  std::ofstream(folder / "odbc.ini") << "[bench]\nDriver=SQLite3\nDatabase=" << (folder / "bench.db").string() << "\n";
  // Both variables must be set before the first Connect so the driver manager reads this private
  // configuration.
  setenv("ODBCSYSINI", folder.c_str(), 1);
  setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);

  {
    marlix::ODBC db;
    db.Connect(u"bench");
    db.SetSQL(1, u"CREATE TABLE t (id INTEGER, name VARCHAR(40), amount DOUBLE, created TIMESTAMP)");
    for (long i = 1; i <= rows; ++i) {
      const std::string n = std::to_string(i);
      // Row 3, for instance, gets id 3, the name 'customer number 3' and an amount the database
      // computes as 3 * 1.25 = 3.75.
      const std::string insert = "INSERT INTO t VALUES (" + n + ", 'customer number " + n + "', " + n +
                                 " * 1.25, '2024-03-05 07:08:09')";
      db.SetSQL(1, marlix::String(insert.begin(), insert.end()));
    }
    db.SetSQL(1, u"COMMIT");
    // A status other than 0 after COMMIT means the fill failed; SeeSQL(1, 3) gives the message,
    // copied into chars one character at a time.
    if (db.SeeSQL(1) != marlix::Variant(int16_t{0})) {
      std::fprintf(stderr, "could not fill the table: %s\n",
                   std::string(std::get<marlix::String>(db.SeeSQL(1, 3)).begin(),
                               std::get<marlix::String>(db.SeeSQL(1, 3)).end()).c_str());
      return 1;
    }
    db.Disconnect();
  }

  // Each side runs three times, alternating; the best run of each counts.
  double reference = 1e9, component = 1e9;
  long referenceRows = 0, componentRows = 0;
  // Both bests start at 1e9 so the first round's times replace them; the sides alternate within
  // each round.
  for (int round = 0; round < 3; ++round) {
    auto start = Clock::now();
    referenceRows = referenceRead("bench");
    reference = std::min(reference, seconds(start));
    start = Clock::now();
    componentRows = componentRead(u"bench");
    component = std::min(component, seconds(start));
  }
  std::filesystem::remove_all(folder);

  std::printf("rows read: component %ld, plain ODBC %ld\n", componentRows, referenceRows);
  std::printf("plain ODBC: %.3f s, component: %.3f s\n", reference, component);
  // Above 1 means the component was slower, e.g. 0.30 s against 0.20 s gives 1.50.
  std::printf("ratio component / plain ODBC: %.2f\n", component / reference);
  return componentRows == referenceRows ? 0 : 1;
}
