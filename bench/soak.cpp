// Soak run: many statement cycles and many connections on one process, with the resident memory,
// the heap in use and the open descriptors printed at the start, after every tenth of the way and
// at the end, so that growth after warm-up shows.
//
//   marlix_soak [--plain] [--cycles N] [--connects N] [--only sqlite|postgres]
//               [--pg-cluster DIR | --pg-dsn NAME [--user USER] [--password PASSWORD]]
//
// Per driver (SQLite always; PostgreSQL when given), two phases:
//   statements   one connection, N cycles (default 100000) of SetSQL, GetSQL of every column and
//                FetSQL to the end of the rows, on cursors 1 to 5 in turn; every seventh
//                statement fails (a query with a syntax error or a statement on a missing table,
//                alternately), and the cycle before it is an UPDATE or a ROLLBACK, alternately.
//   connections  N cycles (default 1000) of Connect, a query left open, Disconnect.
// --plain runs the same cycles through plain ODBC calls, the ones the component makes, without
// the component: growth that shows there as well comes from the driver manager or the driver.
//
// The run has a private unixODBC configuration in a temporary folder (ODBCSYSINI): the SQLite3
// driver by full path on a database file there and, with --pg-cluster, the test cluster's
// database (DIR/ready as tests/support/pg_cluster.sh writes it). --pg-dsn names a data source of
// the caller's own configuration instead: the caller's drivers and system data sources are
// copied into the private folder and the caller's user data sources (ODBCINI) stay in use.
//
// Exit status 1 when any call answered other than expected (the first few are printed).
#include <dlfcn.h>
#include <malloc.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "marlix/odbc.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSqliteDsn[] = "marlix_soak_sqlite";
constexpr char kClusterDsn[] = "marlix_soak_pg";
constexpr int kRows = 5;

// ---------------------------------------------------------------------------------------------
// What the process holds.

struct Usage {
  long rssKiB = 0;
  long heapKiB = 0;  // allocated through malloc, in use
  long descriptors = 0;
};

Usage usage() {
  Usage u;
  long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  u.rssKiB = resident * (sysconf(_SC_PAGESIZE) / 1024);
  const struct mallinfo2 heap = mallinfo2();
  u.heapKiB = static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++u.descriptors;
  --u.descriptors;  // the one the listing itself holds open
  return u;
}

// Prints the usage at the start, after every tenth of `total` steps and at the end of a phase (once
// its connection is closed), and the growth from the first tenth (the warm-up) to the last.
class Meter {
 public:
  Meter(std::string title, long total) : total_(total) {
    std::printf("%s\n  %-8s %10s %10s %6s\n", title.c_str(), "point", "rss KiB", "heap KiB", "fds");
    print("start", usage());
  }
  // Called after each step with the number of steps done.
  void step(long done) {
    if (total_ < 10 || tenth_ > 10 || done != total_ * tenth_ / 10) return;
    const Usage u = usage();
    if (tenth_ == 1) warm_ = u;
    if (tenth_ == 10) last_ = u;
    print(std::to_string(tenth_ * 10) + "%", u);
    ++tenth_;
  }
  void finish() {
    print("end", usage());
    if (warm_ && last_)
      std::printf("  growth after warm-up (10%% to 100%%): rss %+ld KiB, heap %+ld KiB, fds %+ld\n",
                  last_->rssKiB - warm_->rssKiB, last_->heapKiB - warm_->heapKiB,
                  last_->descriptors - warm_->descriptors);
    std::printf("\n");
    std::fflush(stdout);
  }

 private:
  static void print(const std::string& point, const Usage& u) {
    std::printf("  %-8s %10ld %10ld %6ld\n", point.c_str(), u.rssKiB, u.heapKiB, u.descriptors);
    std::fflush(stdout);
  }
  long total_;
  long tenth_ = 1;
  std::optional<Usage> warm_, last_;
};

// ---------------------------------------------------------------------------------------------
// Unexpected answers.

long mismatches = 0;

void mismatch(const std::string& what) {
  if (++mismatches <= 10) std::fprintf(stderr, "unexpected: %s\n", what.c_str());
}

// ---------------------------------------------------------------------------------------------
// The cycles, as SQL texts.

struct Target {
  std::string label;  // "SQLite3", "PostgreSQL"
  std::string dsn;
  std::string user;
  std::string password;
};

enum class Step { Query, Update, Rollback, BadQuery, BadStatement };

// Cycle i of the statement phase: six successful statements, then a failing one.
Step stepOf(long i) {
  const long round = i / 7;
  switch (i % 7) {
    case 5: return round % 2 == 0 ? Step::Update : Step::Rollback;
    case 6: return round % 2 == 0 ? Step::BadQuery : Step::BadStatement;
    default: return Step::Query;
  }
}

// The query of cycle i reads the rows from id `first` on: 1 to 5 rows.
int firstRowOf(long i) { return static_cast<int>(i % kRows) + 1; }
std::string queryText(int first) {
  return "SELECT id, name, amount, created FROM marlix_soak WHERE id >= " + std::to_string(first) + " ORDER BY id";
}
std::string textOf(Step step, long i) {
  switch (step) {
    case Step::Query: return queryText(firstRowOf(i));
    case Step::Update: return "UPDATE marlix_soak SET amount = amount + 0 WHERE id = 1";
    case Step::Rollback: return "ROLLBACK";
    case Step::BadQuery: return "SELECT id FROM marlix_soak WHERE";
    case Step::BadStatement: return "INSERT INTO marlix_soak_missing VALUES (1)";
  }
  return {};
}
bool fails(Step step) { return step == Step::BadQuery || step == Step::BadStatement; }

std::vector<std::string> setupTexts() {
  std::vector<std::string> texts = {
      "DROP TABLE IF EXISTS marlix_soak",
      "CREATE TABLE marlix_soak (id INTEGER, name VARCHAR(40), amount DOUBLE PRECISION, created TIMESTAMP)"};
  for (int id = 1; id <= kRows; ++id)
    texts.push_back("INSERT INTO marlix_soak VALUES (" + std::to_string(id) + ", 'row " + std::to_string(id) + "', " +
                    std::to_string(id) + " * 1.25, '2024-03-05 07:08:09')");
  texts.push_back("COMMIT");
  return texts;
}
const std::vector<std::string> kTeardown = {"DROP TABLE marlix_soak", "COMMIT"};

// ---------------------------------------------------------------------------------------------
// Through the component.

marlix::String wide(const std::string& text) { return marlix::String(text.begin(), text.end()); }

// Reads one row of a query's cursor and checks it against row `id`.
void checkComponentRow(marlix::ODBC& db, int32_t cursor, int id) {
  const marlix::Variant idValue = db.GetSQL(cursor, 1);
  if (idValue != marlix::Variant(int32_t{id})) mismatch("GetSQL id of row " + std::to_string(id));
  if (db.GetSQL(cursor, 2) != marlix::Variant(wide("row " + std::to_string(id))))
    mismatch("GetSQL name of row " + std::to_string(id));
  if (db.GetSQL(cursor, 3) != marlix::Variant(id * 1.25)) mismatch("GetSQL amount of row " + std::to_string(id));
  if (!std::holds_alternative<marlix::Date>(db.GetSQL(cursor, 4))) mismatch("GetSQL created");
  if (db.GetSQL(cursor, 2, 2) != marlix::Variant(marlix::String(u"name"))) mismatch("GetSQL name of column 2");
}

void runComponent(marlix::ODBC& db, const std::string& text) {
  const int16_t rc = db.SetSQL(1, wide(text));
  const bool ok = rc == 0 || (text.rfind("DROP TABLE IF", 0) == 0);
  if (!ok) mismatch("SetSQL " + text);
}

int16_t connectComponent(marlix::ODBC& db, const Target& target) {
  marlix::String user = wide(target.user), password = wide(target.password);
  return db.Connect(wide(target.dsn), user, password);
}

void componentStatements(const Target& target, long cycles) {
  marlix::ODBC db;
  if (connectComponent(db, target) != 0) {
    mismatch("Connect " + target.dsn);
    return;
  }
  for (const std::string& text : setupTexts()) runComponent(db, text);
  Meter meter("component, " + target.label + ": " + std::to_string(cycles) + " statement cycles", cycles);
  for (long i = 0; i < cycles; ++i) {
    const int32_t cursor = static_cast<int32_t>(i % 5) + 1;
    const Step step = stepOf(i);
    const int16_t rc = db.SetSQL(cursor, wide(textOf(step, i)));
    if (fails(step)) {
      if (rc != -1 || db.SeeSQL(cursor) == marlix::Variant(int16_t{0})) mismatch("failing statement succeeded");
    } else if (rc != 0) {
      mismatch("SetSQL " + textOf(step, i));
    }
    if (step == Step::Query) {
      for (int id = firstRowOf(i);; ++id) {
        checkComponentRow(db, cursor, id);
        const int16_t moved = db.FetSQL(cursor);
        if (moved != 0) {
          if (id != kRows || db.SeeSQL(cursor) != marlix::Variant(int16_t{100})) mismatch("FetSQL end of rows");
          break;
        }
      }
    } else {
      // No rows here: GetSQL answers Empty and FetSQL -1, as a script that reads anyway sees.
      if (db.GetSQL(cursor, 1) != marlix::Variant(marlix::Empty{})) mismatch("GetSQL without rows");
      if (db.FetSQL(cursor) != -1) mismatch("FetSQL without rows");
    }
    meter.step(i + 1);
  }
  for (const std::string& text : kTeardown) runComponent(db, text);
  if (db.Disconnect() != marlix::Variant(marlix::Empty{})) mismatch("Disconnect");
  meter.finish();
}

void componentConnections(const Target& target, long cycles) {
  Meter meter("component, " + target.label + ": " + std::to_string(cycles) + " connections", cycles);
  {
    marlix::ODBC db;
    for (long i = 0; i < cycles; ++i) {
      if (connectComponent(db, target) != 0) mismatch("Connect " + target.dsn);
      if (db.SetSQL(1, u"SELECT 1") != 0) mismatch("SetSQL SELECT 1");
      if (db.Disconnect() != marlix::Variant(marlix::Empty{})) mismatch("Disconnect");
      meter.step(i + 1);
    }
  }
  meter.finish();
}

// ---------------------------------------------------------------------------------------------
// Through plain ODBC: the calls the component makes for the same cycles, in the same order.

SQLCHAR* sqlText(const std::string& text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())); }
bool ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The first diagnostic record, read as the component reads a failure.
void readDiagnostic(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {}, message[255] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
}

struct PlainConnection {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT cursors[6] = {};  // 1 to 5

  bool connect(const Target& target) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 4);
    if (!ok(SQLConnect(dbc, sqlText(target.dsn), SQL_NTS, sqlText(target.user), SQL_NTS, sqlText(target.password),
                       SQL_NTS))) {
      readDiagnostic(SQL_HANDLE_DBC, dbc);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
      SQLFreeHandle(SQL_HANDLE_ENV, env);
      return false;
    }
    SQLUSMALLINT behaviour = 0;
    SQLGetInfo(dbc, SQL_CURSOR_ROLLBACK_BEHAVIOR, &behaviour, sizeof behaviour, nullptr);
    SQLGetInfo(dbc, SQL_CURSOR_COMMIT_BEHAVIOR, &behaviour, sizeof behaviour, nullptr);
    return true;
  }

  void release(int cursor) {
    if (cursors[cursor] != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, cursors[cursor]);
    cursors[cursor] = SQL_NULL_HSTMT;
  }

  void disconnect() {
    for (int cursor = 1; cursor <= 5; ++cursor) release(cursor);
    SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }

  SQLRETURN failStatement(int cursor) {
    readDiagnostic(SQL_HANDLE_STMT, cursors[cursor]);
    release(cursor);
    return SQL_ERROR;
  }

  // A query: prepared, described, executed, on its first row; the statement stays open.
  SQLRETURN query(int cursor, const std::string& text) {
    release(cursor);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &cursors[cursor]);
    if (!ok(SQLPrepare(cursors[cursor], sqlText(text), SQL_NTS))) return failStatement(cursor);
    SQLSMALLINT columns = 0;
    if (!ok(SQLNumResultCols(cursors[cursor], &columns))) return failStatement(cursor);
    for (SQLUSMALLINT k = 1; k <= columns; ++k) {
      SQLCHAR name[255];
      SQLSMALLINT nameLength = 0, dataType = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      if (!ok(SQLDescribeCol(cursors[cursor], k, name, sizeof name, &nameLength, &dataType, &size, &digits,
                             &nullable)))
        return failStatement(cursor);
    }
    if (!ok(SQLExecute(cursors[cursor]))) return failStatement(cursor);
    const SQLRETURN fetched = SQLFetch(cursors[cursor]);
    if (fetched == SQL_NO_DATA) return fetched;
    if (!ok(fetched)) return failStatement(cursor);
    return SQL_SUCCESS;
  }

  // Any other statement: prepared, executed, freed.
  SQLRETURN other(int cursor, const std::string& text) {
    release(cursor);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &cursors[cursor]);
    if (!ok(SQLPrepare(cursors[cursor], sqlText(text), SQL_NTS))) return failStatement(cursor);
    if (!ok(SQLExecute(cursors[cursor]))) return failStatement(cursor);
    release(cursor);
    return SQL_SUCCESS;
  }

  SQLRETURN run(int cursor, const std::string& text) {
    if (text == "COMMIT" || text == "ROLLBACK") {
      for (int c = 1; c <= 5; ++c) release(c);
      return SQLEndTran(SQL_HANDLE_DBC, dbc, text == "COMMIT" ? SQL_COMMIT : SQL_ROLLBACK);
    }
    return text.rfind("SELECT", 0) == 0 ? query(cursor, text) : other(cursor, text);
  }
};

// Reads the columns of the current row with the C types the component asks for.
void checkPlainRow(SQLHSTMT statement, int id) {
  SQLINTEGER idValue = 0;
  char name[255] = {};
  double amount = 0;
  TIMESTAMP_STRUCT created = {};
  SQLLEN indicator = 0;
  SQLGetData(statement, 1, SQL_C_SLONG, &idValue, sizeof idValue, &indicator);
  SQLGetData(statement, 2, SQL_C_CHAR, name, sizeof name, &indicator);
  SQLGetData(statement, 3, SQL_C_DOUBLE, &amount, sizeof amount, &indicator);
  SQLGetData(statement, 4, SQL_C_TYPE_TIMESTAMP, &created, sizeof created, &indicator);
  if (idValue != id || name != "row " + std::to_string(id) || amount != id * 1.25)
    mismatch("row " + std::to_string(id) + " read through plain ODBC");
}

void plainStatements(const Target& target, long cycles) {
  PlainConnection connection;
  if (!connection.connect(target)) {
    mismatch("SQLConnect " + target.dsn);
    return;
  }
  for (const std::string& text : setupTexts())
    if (!ok(connection.run(1, text)) && text.rfind("DROP TABLE IF", 0) != 0) mismatch("plain ODBC " + text);
  Meter meter("plain ODBC, " + target.label + ": " + std::to_string(cycles) + " statement cycles", cycles);
  for (long i = 0; i < cycles; ++i) {
    const int cursor = static_cast<int>(i % 5) + 1;
    const Step step = stepOf(i);
    const SQLRETURN rc = connection.run(cursor, textOf(step, i));
    if (fails(step) != (rc == SQL_ERROR)) mismatch("plain ODBC " + textOf(step, i));
    if (step == Step::Query) {
      for (int id = firstRowOf(i);; ++id) {
        checkPlainRow(connection.cursors[cursor], id);
        const SQLRETURN fetched = SQLFetch(connection.cursors[cursor]);
        if (fetched != SQL_SUCCESS) {
          if (fetched != SQL_NO_DATA || id != kRows) mismatch("SQLFetch end of rows");
          break;
        }
      }
    }
    meter.step(i + 1);
  }
  for (const std::string& text : kTeardown)
    if (!ok(connection.run(1, text))) mismatch("plain ODBC " + text);
  connection.disconnect();
  meter.finish();
}

void plainConnections(const Target& target, long cycles) {
  Meter meter("plain ODBC, " + target.label + ": " + std::to_string(cycles) + " connections", cycles);
  for (long i = 0; i < cycles; ++i) {
    PlainConnection connection;
    if (!connection.connect(target)) {
      mismatch("SQLConnect " + target.dsn);
      continue;
    }
    if (connection.run(1, "SELECT 1") != SQL_SUCCESS) mismatch("plain ODBC SELECT 1");
    connection.disconnect();
    meter.step(i + 1);
  }
  meter.finish();
}

// ---------------------------------------------------------------------------------------------
// The private configuration.

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string readyKey(const std::string& ready, const std::string& key) {
  std::istringstream lines(ready);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return {};
}

fs::path folderToRemove;

// Makes the configuration folder and points the driver manager at it; answers the targets.
std::vector<Target> configure(const std::string& cluster, const std::string& dsn, const std::string& user,
                              const std::string& password) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/marlix-soak-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(2);
  }
  const fs::path folder = pattern;
  folderToRemove = folder;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(folderToRemove, ec);
  });

  std::vector<Target> targets;
  std::string drivers, sources;
  if (!dsn.empty()) {
    // The caller's drivers and system data sources, where the caller's driver manager reads them.
    const char* callerFolder = std::getenv("ODBCSYSINI");
    const fs::path system = callerFolder != nullptr && *callerFolder != '\0' ? callerFolder : "/etc";
    drivers = readAll(system / "odbcinst.ini") + "\n";
    sources = readAll(system / "odbc.ini") + "\n";
    targets.push_back({"PostgreSQL", dsn, user, password});
  } else {
    drivers = "[PostgreSQL ANSI]\nDriver=" MARLIX_PG_DRIVER "\nDebug=0\nCommLog=0\n\n";
    if (!cluster.empty()) {
      const std::string ready = readAll(fs::path(cluster) / "ready");
      if (ready.empty()) {
        std::fprintf(stderr, "%s/ready not found: is the cluster running?\n", cluster.c_str());
        std::exit(2);
      }
      sources += std::string("[") + kClusterDsn + "]\nDriver=PostgreSQL ANSI\nServername=" +
                 readyKey(ready, "socket") + "\nPort=" + readyKey(ready, "port") + "\nDatabase=marlix\n\n";
      targets.push_back({"PostgreSQL", kClusterDsn, "marlix", "marlix"});
    }
    // No user data sources of the caller's.
    std::ofstream(folder / "user.ini");
    setenv("ODBCINI", (folder / "user.ini").c_str(), 1);
  }
  sources += std::string("[") + kSqliteDsn + "]\nDriver=" MARLIX_SQLITE_DRIVER "\nDatabase=" +
             (folder / "soak.db").string() + "\n\n";
  targets.insert(targets.begin(), Target{"SQLite3", kSqliteDsn, "", ""});
  std::ofstream(folder / "odbcinst.ini") << drivers;
  std::ofstream(folder / "odbc.ini") << sources;
  setenv("ODBCSYSINI", folder.c_str(), 1);
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  setenv("LANG", "C.UTF-8", 1);
  return targets;
}

int usageError(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--plain] [--cycles N] [--connects N] [--only sqlite|postgres]\n"
               "          [--pg-cluster DIR | --pg-dsn NAME [--user USER] [--password PASSWORD]]\n",
               program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool plain = false;
  long cycles = 100000, connects = 1000;
  std::string only, cluster, dsn, user, password;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) std::exit(usageError(argv[0]));
      return argv[++i];
    };
    if (arg == "--plain") plain = true;
    else if (arg == "--cycles") cycles = std::atol(value().c_str());
    else if (arg == "--connects") connects = std::atol(value().c_str());
    else if (arg == "--only") only = value();
    else if (arg == "--pg-cluster") cluster = value();
    else if (arg == "--pg-dsn") dsn = value();
    else if (arg == "--user") user = value();
    else if (arg == "--password") password = value();
    else return usageError(argv[0]);
  }
  if ((!cluster.empty() && !dsn.empty()) || cycles < 0 || connects < 0 ||
      (!only.empty() && only != "sqlite" && only != "postgres"))
    return usageError(argv[0]);

  // The component holds the installer library from its first call to the end of the process. The
  // plain run holds it too: else the driver manager loads and unloads it around every connection,
  // and the profile cache it built for the driver's reads is lost each time (about 3.5 KiB per
  // connection on the SQLite3 driver), a loss the component's runs never see.
  if (plain && dlopen("libodbcinst.so.2", RTLD_NOW) == nullptr) std::fprintf(stderr, "%s\n", dlerror());

  for (const Target& target : configure(cluster, dsn, user, password)) {
    if (!only.empty() && (only == "sqlite") != (target.label == "SQLite3")) continue;
    if (plain) {
      plainStatements(target, cycles);
      plainConnections(target, connects);
    } else {
      componentStatements(target, cycles);
      componentConnections(target, connects);
    }
  }
  if (mismatches > 0) {
    std::printf("%ld unexpected answers\n", mismatches);
    return 1;
  }
  return 0;
}
