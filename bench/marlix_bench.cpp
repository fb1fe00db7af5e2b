// The component's benchmark: one run prints a table of medians and ratios against references
// measured in the same run, the compared programs alternating.
//
//   marlix_bench [--rows N] [--reps R] [--growth N,N,...] [--pg DIR] [--quick] [--no-python]
//
// It makes a private unixODBC configuration in a temporary folder, generates a table of seven
// column types (INTEGER, SMALLINT, REAL, DOUBLE, VARCHAR(40), NUMERIC(12,2), TIMESTAMP) from a
// fixed seed in an SQLite file and, with --pg DIR (a cluster of tests/support/pg_cluster.sh), in
// PostgreSQL, and measures:
//   - reading N rows: the plain C loop (bench/plain_odbc.c), the C++ walk (GetSQL per column,
//     FetSQL per row), ReadRow, and from Python the walk, db.rows() and pyodbc's fetchall; each a
//     process of its own, for its time, its whole process's time and its peak memory;
//   - a cached GetSQL answer (Google Benchmark);
//   - Connect + Disconnect against the same calls in plain ODBC;
//   - SetSQL of a one-row query with the debug log on against off;
//   - the C++ walk and the plain C loop at growing row counts, for time per row and peak memory.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "marlix/odbc.h"
#include "marlix/text.h"
#include "plain_odbc.h"

namespace {

using Clock = std::chrono::steady_clock;
using marlix::String;
using marlix::Variant;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The processor time this process has used (all its threads).
double processorSeconds() {
  // Reads the processor-time clock of the whole process with nanosecond fields: 2 s and 500000000
  // ns give 2.5.
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Takes the values by copy, so sorting leaves the caller's order alone. An empty list answers 0,
// and an even count averages the two middle values: 3, 1, 4, 2 sort to 1, 2, 3, 4 and give 2.5.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

String wide(const std::string& text) { return marlix::fromUtf8(text); }

// ---------------------------------------------------------------------------------------------
// Options

struct Options {
  long rows = 200000;
  int reps = 5;
  // An empty list, as parseList gives for an empty argument, leaves the growth table out.
  std::vector<long> growth = {20000, 200000, 2000000};
  // Empty means SQLite alone; otherwise it is the folder of a running PostgreSQL cluster.
  std::string pgDir;
  bool python = true;
  double microSeconds = 0.2;  // Google Benchmark's minimum time per repetition
  bool keep = false;          // keep the temporary folder (configuration, SQLite file) for profiling
};

// Splits at commas and converts each item with atol: "2000,,5" gives 2000, 0 and 5, and a trailing
// comma adds nothing.
std::vector<long> parseList(const std::string& text) {
  std::vector<long> values;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) values.push_back(std::atol(item.c_str()));
  return values;
}

[[noreturn]] void usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--rows N] [--reps R] [--growth N,N,...] [--pg DIR] [--quick] [--no-python]\n"
               "  --rows N      rows read by the walks (default 200000)\n"
               "  --reps R      alternating runs of every compared program (default 5)\n"
               "  --growth L    row counts of the growth table (default 20000,200000,2000000)\n"
               "  --pg DIR      also on PostgreSQL: DIR of tests/support/pg_cluster.sh start DIR\n"
               "  --quick       20000 rows, 3 runs, growth 2000,20000,200000\n"
               "  --no-python   leave out the Python programs\n"
               "  --keep        keep the temporary folder with the configuration and the SQLite file\n",
               program);
  std::exit(2);
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the argument after the option. When there is none, usage exits with status 2.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) usage(argv[0]);
      return argv[++i];
    };
    // Options apply in order, so --quick overrides values given before it and is overridden by
    // those after it: "--rows 50000 --quick" reads 20000 rows, "--quick --rows 50000" reads 50000.
    // --reps is held at 1 or more, and --micro-time sets the minimum time of each Google Benchmark
    // repetition.
    if (arg == "--rows") options.rows = std::atol(next().c_str());
    else if (arg == "--reps") options.reps = std::max(1, std::atoi(next().c_str()));
    else if (arg == "--growth") options.growth = parseList(next());
    else if (arg == "--pg") options.pgDir = next();
    else if (arg == "--no-python") options.python = false;
    else if (arg == "--micro-time") options.microSeconds = std::atof(next().c_str());
    else if (arg == "--keep") options.keep = true;
    else if (arg == "--quick") {
      options.rows = 20000;
      options.reps = 3;
      options.growth = {2000, 20000, 200000};
      options.microSeconds = 0.05;
    } else usage(argv[0]);
  }
  // A zero or negative row count is rejected; the growth sizes are not checked.
  if (options.rows < 1) usage(argv[0]);
  return options;
}

// ---------------------------------------------------------------------------------------------
// The databases: a private configuration and the generated table

struct Database {
  std::string label;  // "SQLite" or "PostgreSQL"
  std::string dsn, user, password;
};

// Answers the text after the first line that begins with key=, or an empty string when the file or
// the key is missing. rfind from position 0 works as a prefix test.
std::string readKey(const std::filesystem::path& file, const std::string& key) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return {};
}

// Writes odbcinst.ini and odbc.ini into the folder and points the driver manager at them (before
// anything in this process or its children touches it).
std::vector<Database> configure(const std::filesystem::path& folder, const Options& options) {
  std::vector<Database> databases;
  // The driver paths are string literals joined in at compile time from MARLIX_SQLITE_DRIVER and
  // MARLIX_PG_DRIVER.
  std::ofstream(folder / "odbcinst.ini") << "[SQLite3]\nDriver=" MARLIX_SQLITE_DRIVER "\n\n"
                                         << "[PostgreSQL ANSI]\nDriver=" MARLIX_PG_DRIVER "\nDebug=0\nCommLog=0\n\n";
  std::string dsns = "[bench_sqlite]\nDriver=SQLite3\nDatabase=" + (folder / "bench.db").string() + "\n\n";
  // SQLite is always the first database. measureCachedAnswers relies on this when it takes
  // databases.front().
  databases.push_back({"SQLite", "bench_sqlite", "", ""});
  if (!options.pgDir.empty()) {
    // The cluster counts as started only when its folder holds the ready file. That file also
    // gives the socket folder and the port written into the DSN.
    const std::filesystem::path ready = std::filesystem::path(options.pgDir) / "ready";
    if (!std::filesystem::exists(ready)) {
      std::fprintf(stderr, "no PostgreSQL cluster ready in %s\n", options.pgDir.c_str());
      std::exit(1);
    }
    dsns += "[bench_pg]\nDriver=PostgreSQL ANSI\nServername=" + readKey(ready, "socket") +
            "\nPort=" + readKey(ready, "port") + "\nDatabase=marlix\n\n";
    databases.push_back({"PostgreSQL", "bench_pg", "marlix", "marlix"});
  }
  std::ofstream(folder / "odbc.ini") << dsns;
  // unixODBC reads its driver and DSN files through ODBCSYSINI and ODBCINI. Every child started
  // later through fork or popen inherits the environment set here. The locale variables are
  // cleared and LANG is set so those children start under a UTF-8 locale with nothing overriding
  // it.
  setenv("ODBCSYSINI", folder.c_str(), 1);
  setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  setenv("LANG", "C.UTF-8", 1);
  return databases;
}

// Rows of the seven column types from a fixed seed: the same table on every run.
class RowMaker {
 public:
  // Draws the values of one row in a fixed order from one generator, so the same table needs one
  // maker called for ids 1, 2, 3 in turn. Answers one parenthesised tuple for a VALUES list.
  std::string row(long id) {
    char text[256];
    const int small = std::uniform_int_distribution<int>(-32768, 32767)(rng_);
    // Printed as thousandths with the sign written apart, since the integer part alone would lose
    // it: -567 becomes -0.567 and 1234567 becomes 1234.567.
    const long real = std::uniform_int_distribution<long>(-9999999, 9999999)(rng_);  // three decimals
    const double dbl = std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
    std::string name(40, ' ');
    // Sixty-three characters plus the terminating NUL. The bound sizeof letters - 2 is the index
    // of the last real character, so each name is 40 characters of letters, digits and spaces.
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ";
    for (char& c : name) c = letters[std::uniform_int_distribution<int>(0, sizeof letters - 2)(rng_)];
    // Hundredths with the sign written apart, as for the REAL column: -5 becomes -0.05, and the
    // largest magnitude, 999999999.99, fits NUMERIC(12,2).
    const long long cents = std::uniform_int_distribution<long long>(-99999999999LL, 99999999999LL)(rng_);
    const time_t when = std::uniform_int_distribution<long>(946684800L, 1924991999L)(rng_);  // 2000 to 2030
    const int millis = std::uniform_int_distribution<int>(0, 999)(rng_);
    struct tm parts {};
    // gmtime_r splits the seconds in UTC, so the timestamps do not depend on the local time zone.
    gmtime_r(&when, &parts);
    // %.17g writes enough digits for the double to read back as the same value. Names hold only
    // letters, digits and spaces, so quoting them needs no escapes.
    std::snprintf(text, sizeof text, "(%ld, %d, %s%ld.%03ld, %.17g, '%s', %s%lld.%02lld, '%04d-%02d-%02d %02d:%02d:%02d.%03d')",
                  id, small, real < 0 ? "-" : "", std::labs(real) / 1000, std::labs(real) % 1000, dbl, name.c_str(),
                  cents < 0 ? "-" : "", std::llabs(cents) / 100, std::llabs(cents) % 100, parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
    return text;
  }

 private:
  // A fixed seed, so every run makes the same table.
  std::mt19937_64 rng_{20240305};
};

// Runs one statement on a fresh handle and prints the first diagnostic record on failure.
// SQL_NO_DATA, a statement that touches no rows, counts as success.
bool execute(SQLHDBC dbc, const std::string& sql) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) return false;
  const SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
    SQLCHAR state[6] = {}, message[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof message, &length);
    std::fprintf(stderr, "%s: %s\n", state, message);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
}

// The table bench_rows with `rows` rows, made with plain ODBC in one transaction.
void generate(const Database& db, long rows) {
  SQLHENV env;
  SQLHDBC dbc;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  // Autocommit off keeps the drop, the creation and every insert in one transaction, committed
  // after the loop.
  SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 4);
  if (!SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR*)db.dsn.c_str(), SQL_NTS, (SQLCHAR*)db.user.c_str(), SQL_NTS,
                                (SQLCHAR*)db.password.c_str(), SQL_NTS))) {
    std::fprintf(stderr, "cannot connect to %s\n", db.dsn.c_str());
    std::exit(1);
  }
  const bool pg = db.label == "PostgreSQL";
  // PostgreSQL has no plain DOUBLE type, so it gets DOUBLE PRECISION; SQLite takes DOUBLE.
  bool ok = execute(dbc, "DROP TABLE IF EXISTS bench_rows") &&
            execute(dbc, std::string("CREATE TABLE bench_rows (id INTEGER PRIMARY KEY, small SMALLINT, r REAL, d ") +
                             (pg ? "DOUBLE PRECISION" : "DOUBLE") +
                             ", name VARCHAR(40), amount NUMERIC(12,2), created TIMESTAMP)");
  RowMaker maker;
  // Rows per INSERT statement; the last statement takes the rest. 1200 rows on SQLite go in as 1
  // to 500, 501 to 1000 and 1001 to 1200.
  const long batch = pg ? 1000 : 500;
  // ok in the loop condition stops at the first failed statement.
  for (long first = 1; ok && first <= rows; first += batch) {
    std::string sql = "INSERT INTO bench_rows VALUES ";
    for (long id = first; id < first + batch && id <= rows; ++id) {
      if (id != first) sql += ",";
      sql += maker.row(id);
    }
    ok = execute(dbc, sql);
  }
  ok = ok && SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT));
  // PostgreSQL does not run VACUUM inside a transaction block, so autocommit is turned on after
  // the commit.
  if (pg && ok) {
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 4);
    ok = execute(dbc, "VACUUM ANALYZE bench_rows");
  }
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  // Any failed step ends the whole benchmark with status 1.
  if (!ok) {
    std::fprintf(stderr, "could not fill bench_rows on %s\n", db.label.c_str());
    std::exit(1);
  }
}

std::string queryOf(long rows) {
  // The ids run from 1 without gaps, so id <= rows selects exactly rows rows, as long as the table
  // is at least that large, which main ensures.
  return "SELECT id, small, r, d, name, amount, created FROM bench_rows WHERE id <= " + std::to_string(rows);
}

// ---------------------------------------------------------------------------------------------
// The programs, each run as a process of its own

// Child: the C++ walk, one GetSQL per column and FetSQL per row.
[[gnu::noinline]] long cppWalk(marlix::ODBC& db, const String& query) {
  long rows = 0;
  // -1 reports a failed SetSQL to childMain.
  if (db.SetSQL(1, query) != 0) return -1;
  // When SeeSQL(1) answers 100 right after the query, the walk counts no rows.
  if (db.SeeSQL(1) == Variant(int16_t{100})) return 0;
  // SetSQL is taken to leave the first row current. The columns are counted by asking GetSQL, with
  // a third argument of 1, for one column after another until it answers Empty.
  int32_t columns = 0;
  while (db.GetSQL(1, columns + 1, 1) != Variant(marlix::Empty{})) ++columns;
  // The do-while reads the current row before each FetSQL, so the row SetSQL left current is
  // counted. The walk ends when FetSQL answers anything but 0.
  do {
    for (int32_t column = 1; column <= columns; ++column) {
      Variant value = db.GetSQL(1, column);
      // DoNotOptimize keeps the compiler from dropping reads whose results are otherwise unused.
      benchmark::DoNotOptimize(value);
    }
    ++rows;
  } while (db.FetSQL(1) == 0);
  return rows;
}

// Child: the row reader, one ReadRow per row.
[[gnu::noinline]] long cppRows(marlix::ODBC& db, const String& query) {
  if (db.SetSQL(1, query) != 0) return -1;
  long rows = 0;
  std::vector<marlix::Value> row;
  // ReadRow refills the same vector for each row and answers false after the last one, so the
  // count is the number of rows read.
  while (db.ReadRow(1, row)) {
    benchmark::DoNotOptimize(row.data());
    ++rows;
  }
  return rows;
}

// The child side of runProcess. The clocks start after Connect, so the connection falls outside
// seconds and cpu but inside the whole-process figures that runProcess takes. An unknown mode
// leaves rows at -1 and ends with status 1. The printed line is what runProcess parses.
int childMain(const std::string& mode, const char* dsn, const char* user, const char* password, const char* query) {
  marlix::ODBC db;
  String u = wide(user), p = wide(password);
  if (db.Connect(wide(dsn), u, p) != 0) return 1;
  const String text = wide(query);
  const auto start = Clock::now();
  const double cpuStart = processorSeconds();
  long rows = -1;
  if (mode == "walk") rows = cppWalk(db, text);
  if (mode == "rows") rows = cppRows(db, text);
  const double seconds = secondsSince(start), cpu = processorSeconds() - cpuStart;
  db.Disconnect();
  if (rows < 0) return 1;
  std::printf("seconds=%.9f cpu=%.9f rows=%ld\n", seconds, cpu, rows);
  return 0;
}

struct ProcessRun {
  bool ok = false;
  double seconds = 0;      // as the program timed its work
  double cpu = 0;          // the processor time of that work
  double wallSeconds = 0;  // the whole process
  double processCpu = 0;   // the whole process's processor time
  double peakMiB = 0;      // its peak resident memory
  long rows = 0;
  double callCpu = 0;      // pyodbc: the processor time of fetchall alone, before its rows are released
};

// Runs the command as a child whose standard output comes back through a pipe. Fills the run from
// the child's own timing line and from the resource use that wait4 reports.
ProcessRun runProcess(const std::vector<std::string>& command) {
  ProcessRun run;
  int out[2];
  if (pipe(out) != 0) return run;
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // execv searches no PATH, so command[0] has to be a path. Status 127 reports a failed exec,
    // which the exit status check turns into a failed run.
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char chunk[512];
  // The output is read to its end before the wait, so a child that writes more than the pipe holds
  // is not left blocked while this process waits for it.
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  struct rusage usage {};
  // wait4 gives the resource use of that one child. A failed fork (pid below 0) leaves the run
  // marked not ok.
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  run.wallSeconds = secondsSince(start);
  run.processCpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // Linux reports ru_maxrss in kilobytes, so dividing by 1024 gives MiB.
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  // A run counts only when the child exited with status 0 and printed all three fields. Each value
  // is read just after the first place its key appears.
  const size_t s = text.find("seconds="), c = text.find("cpu="), r = text.find("rows=");
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && s != std::string::npos && c != std::string::npos &&
           r != std::string::npos;
  if (run.ok) {
    run.seconds = std::atof(text.c_str() + s + 8);
    run.cpu = std::atof(text.c_str() + c + 4);
    run.rows = std::atol(text.c_str() + r + 5);
    // callcpu= is optional; without it callCpu stays 0, and medianRatio leaves out rounds whose
    // denominator is 0.
    const size_t call = text.find("callcpu=");
    if (call != std::string::npos) run.callCpu = std::atof(text.c_str() + call + 8);
  } else {
    std::fprintf(stderr, "failed: %s\n%s", command[0].c_str(), text.c_str());
  }
  return run;
}

struct Program {
  std::string name;
  std::function<std::vector<std::string>(const Database&, long rows)> command;
};

bool anyFailed = false;  // a program failed: the benchmark's exit status says so

struct Samples {
  std::vector<double> seconds, cpu, wall, processCpu, peak, callCpu;
  bool failed = false;
  // A failed run still adds its values, so each program's vectors keep one entry per round and
  // medianRatio pairs them by index. failed makes printProgramRows show the program as failed, and
  // anyFailed sets the exit status.
  void add(const ProcessRun& run) {
    if (!run.ok) failed = anyFailed = true;
    seconds.push_back(run.seconds);
    cpu.push_back(run.cpu);
    wall.push_back(run.wallSeconds);
    processCpu.push_back(run.processCpu);
    peak.push_back(run.peakMiB);
    callCpu.push_back(run.callCpu);
  }
};

// /proc/self/exe names the running binary, which readingPrograms starts again in --child mode.
std::string selfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Runs every program `reps` times, alternating, on one database and row count.
std::map<std::string, Samples> alternate(const std::vector<Program>& programs, const Database& db, long rows, int reps) {
  // Rounds are the outer loop and programs the inner one, so the programs interleave as A, B, C,
  // A, B, C and slow drifts of the machine touch each alike. A run that reads a different number
  // of rows from the one asked counts as failed.
  std::map<std::string, Samples> samples;
  for (int rep = 0; rep < reps; ++rep)
    for (const Program& program : programs) {
      ProcessRun run = runProcess(program.command(db, rows));
      if (run.ok && run.rows != rows) {
        std::fprintf(stderr, "%s read %ld rows of %ld\n", program.name.c_str(), run.rows, rows);
        run.ok = false;
      }
      samples[program.name].add(run);
    }
  return samples;
}

// The median of the ratios a/b of the same round.
double medianRatio(const std::vector<double>& a, const std::vector<double>& b) {
  // Pairs values of the same index, that is the same round, up to the shorter list, and skips
  // pairs where b is 0 or below: a = 2, 3, 9 and b = 1, 3, 3 give ratios 2, 1, 3 and the median 2.
  std::vector<double> ratios;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (b[i] > 0) ratios.push_back(a[i] / b[i]);
  return median(ratios);
}

// ---------------------------------------------------------------------------------------------
// The table

struct Ratio {
  std::string what;
  double value;
  std::string goal;  // "<= 1.10", or empty
  double limit;      // 0: no goal
};

void printRatios(const std::vector<Ratio>& ratios) {
  for (const Ratio& r : ratios) {
    // A value equal to its limit counts as met.
    if (r.limit > 0)
      std::printf("  %-62s %8.2f   %-8s %s\n", r.what.c_str(), r.value, r.goal.c_str(),
                  r.value <= r.limit ? "met" : "MISSED");
    else
      std::printf("  %-62s %8.2f\n", r.what.c_str(), r.value);
  }
}

// ---------------------------------------------------------------------------------------------
// Cached GetSQL through Google Benchmark

class Collector : public benchmark::BenchmarkReporter {
 public:
  // Answering true lets the runs go on.
  bool ReportContext(const Context&) override { return true; }
  // Keeps only the median aggregate, keyed by the name the benchmark was registered under and in
  // the unit set at registration, nanoseconds.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians[run.run_name.function_name] = run.GetAdjustedRealTime();
  }
  std::map<std::string, double> medians;  // nanoseconds
};

struct MicroCase {
  std::string name;
  int32_t column;
  std::string kind;
};

std::map<std::string, double> cachedGetSql(const Database& db, const Options& options,
                                           const std::vector<MicroCase>& cases) {
  // One connection serves all cases, with the one-row query of queryOf(1) left open.
  marlix::ODBC object;
  String user = wide(db.user), password = wide(db.password);
  object.Connect(wide(db.dsn), user, password);
  object.SetSQL(1, wide(queryOf(1)));
  object.GetSQL(1, 1);  // the row is read; every answer below comes from the cache
  // The lambda holds the object by reference; the object stays alive until RunSpecifiedBenchmarks
  // returns. Five repetitions with aggregates only give the median that the collector keeps.
  for (const MicroCase& c : cases)
    benchmark::RegisterBenchmark(c.name.c_str(),
                                 [&object, column = c.column](benchmark::State& state) {
                                   for (auto _ : state) {
                                     Variant value = object.GetSQL(1, column);
                                     benchmark::DoNotOptimize(value);
                                   }
                                 })
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->MinTime(options.microSeconds)
        ->Unit(benchmark::kNanosecond);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  // Clearing the registrations keeps a later RunSpecifiedBenchmarks from running these cases again
  // against an object that no longer exists.
  benchmark::ClearRegisteredBenchmarks();
  object.Disconnect();
  return collector.medians;
}

// ---------------------------------------------------------------------------------------------
// In-process comparisons: connection cycles, the debug log

// One side of an in-process comparison: the call measured, and what comes before and after each
// batch of it, untimed.
struct Side {
  std::function<void()> call;
  // enter and leave do nothing unless a side sets them.
  std::function<void()> enter = [] {};
  std::function<void()> leave = [] {};
};

// Alternates batches of the two sides `reps` times (after one round to warm up) and answers the
// median time and processor time of one call of each, and the median ratios a/b of the same round.
struct Pair {
  double a, b, ratio;           // time
  double cpuA, cpuB, cpuRatio;  // processor time
};
// One warm-up round (round -1) runs both sides and is discarded; each later round runs a batch of
// a, then a batch of b. enter and leave lie outside the clocks, and each batch's times are divided
// by its size: a batch of 100 calls taking 0.05 s gives 500 us per call.
Pair alternateBatches(int reps, int batch, const Side& a, const Side& b) {
  std::vector<double> ta, tb, ca, cb;
  auto measure = [batch](const Side& side, std::vector<double>& wall, std::vector<double>& cpu, bool keep) {
    side.enter();
    const auto start = Clock::now();
    const double cpuStart = processorSeconds();
    for (int i = 0; i < batch; ++i) side.call();
    const double cpuSeconds = processorSeconds() - cpuStart, seconds = secondsSince(start);
    side.leave();
    if (!keep) return;
    cpu.push_back(cpuSeconds / batch);
    wall.push_back(seconds / batch);
  };
  for (int round = -1; round < reps; ++round) {
    measure(a, ta, ca, round >= 0);
    measure(b, tb, cb, round >= 0);
  }
  return {median(ta), median(tb), medianRatio(ta, tb), median(ca), median(cb), medianRatio(ca, cb)};
}

// ---------------------------------------------------------------------------------------------

struct PythonSetup {
  bool available = false;
  bool pyodbc = false;
};

// Runs py_bench.py probe and looks only at its first output line. The word marlix there marks the
// component usable from Python, and pyodbc marks pyodbc as present too. Without MARLIX_PYTHON, or
// with --no-python, both stay false.
PythonSetup probePython(const Options& options) {
  PythonSetup setup;
#ifdef MARLIX_PYTHON
  if (!options.python) return setup;
  const std::string probe = std::string(MARLIX_PYTHON) + " " MARLIX_BENCH_DIR "/py_bench.py probe";
  FILE* pipe = popen(probe.c_str(), "r");
  if (pipe == nullptr) return setup;
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  setup.available = read && std::strstr(line, "marlix") != nullptr;
  setup.pyodbc = read && std::strstr(line, "pyodbc") != nullptr;
#else
  (void)options;
#endif
  return setup;
}

std::vector<std::string> pythonCommand(const std::string& mode, const Database& db, long rows) {
#ifdef MARLIX_PYTHON
  // The argument list for runProcess. Without MARLIX_PYTHON it is empty, but probePython then
  // answers not available, so readingPrograms adds no Python program.
  return {MARLIX_PYTHON, MARLIX_BENCH_DIR "/py_bench.py", mode, db.dsn, db.user, db.password, std::to_string(rows)};
#else
  (void)mode, (void)db, (void)rows;
  return {};
#endif
}

// Cached GetSQL answers from Python (py_bench.py micro): nanoseconds per call by kind.
std::map<std::string, double> pythonCachedGetSql(const Database& db) {
  std::map<std::string, double> result;
#ifdef MARLIX_PYTHON
  // The command goes through the shell of popen. User and password are put in single quotes; the
  // DSN is not.
  std::string command = std::string(MARLIX_PYTHON) + " " MARLIX_BENCH_DIR "/py_bench.py micro " + db.dsn + " '" + db.user +
                        "' '" + db.password + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char line[256];
  // Each line of the form key=value becomes an entry, and lines without = are skipped. atof stops
  // at the line end.
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    const char* equals = std::strchr(line, '=');
    if (equals != nullptr) result[std::string(line, static_cast<size_t>(equals - line))] = std::atof(equals + 1);
  }
  pclose(pipe);
#else
  (void)db;
#endif
  return result;
}

// Prints medians per program. CPU ns per row is the median read CPU divided by the rows, so 0.2 s
// for 200000 rows is 1000 ns.
void printProgramRows(const std::vector<Program>& programs, const std::map<std::string, Samples>& samples, long rows) {
  std::printf("  %-48s %8s %8s %8s %10s %10s %9s\n", "", "read ms", "read CPU", "CPU ns", "process", "process",
              "peak");
  std::printf("  %-48s %8s %8s %8s %10s %10s %9s\n", "", "", "ms", "per row", "ms", "CPU ms", "MiB");
  for (const Program& program : programs) {
    const Samples& s = samples.at(program.name);
    if (s.failed) {
      std::printf("  %-48s %8s\n", program.name.c_str(), "failed");
      continue;
    }
    std::printf("  %-48s %8.1f %8.1f %8.0f %10.1f %10.1f %9.1f\n", program.name.c_str(), median(s.seconds) * 1e3,
                median(s.cpu) * 1e3, median(s.cpu) / static_cast<double>(rows) * 1e9, median(s.wall) * 1e3,
                median(s.processCpu) * 1e3, median(s.peak));
  }
}

// Prints a measurement's ratios and adds them, named with the database, to the summary: all of
// them, or the first `kept`.
void report(std::vector<Ratio> ratios, const std::string& label, std::vector<Ratio>& summary,
            size_t kept = SIZE_MAX) {
  // Takes the ratios by value, so cutting them to the first kept and prefixing the label leaves
  // the caller's list alone; kept defaults to all. fflush shows each result at once when output
  // goes to a pipe or a file.
  printRatios(ratios);
  ratios.resize(std::min(kept, ratios.size()));
  for (Ratio& r : ratios) r.what = label + ": " + r.what;
  summary.insert(summary.end(), ratios.begin(), ratios.end());
  std::fflush(stdout);
}

// One time per call against its goal in nanoseconds (none when `limit` is 0).
void printNanoseconds(const std::string& name, double ns, double limit) {
  if (limit > 0)
    std::printf("  %-62s %8.1f ns   <= %.0f ns %s\n", name.c_str(), ns, limit, ns <= limit ? "met" : "MISSED");
  else
    std::printf("  %-62s %8.1f ns\n", name.c_str(), ns);
}

// The programs that read the table: the plain C loop (the reference), the C++ walk and ReadRow, and
// with Python the walk, the rows() iterator and pyodbc's fetchall.
struct Programs {
  Program plainLoop, cppWalk, cppRows;
  std::vector<Program> all;
};

// The names also serve as keys of the sample maps in measureReading and measureGrowth, so the
// strings there must match these exactly. The fourth initializer leaves all empty until it is
// filled below.
Programs readingPrograms(const PythonSetup& python) {
  const std::string self = selfPath();
  Programs p{{"plain C loop (SQLGetData per column)",
              [](const Database& db, long rows) {
                // MARLIX_BENCH_PLAIN is the path of the plain C program, which gets the same four
                // arguments that follow the mode in --child runs.
                return std::vector<std::string>{MARLIX_BENCH_PLAIN, db.dsn, db.user, db.password, queryOf(rows)};
              }},
             {"C++ walk (GetSQL per column, FetSQL per row)",
              [self](const Database& db, long rows) {
                return std::vector<std::string>{self, "--child", "walk", db.dsn, db.user, db.password, queryOf(rows)};
              }},
             {"C++ ReadRow per row",
              [self](const Database& db, long rows) {
                return std::vector<std::string>{self, "--child", "rows", db.dsn, db.user, db.password, queryOf(rows)};
              }},
             {}};
  p.all = {p.plainLoop, p.cppWalk, p.cppRows};
  if (python.available) {
    p.all.push_back({"Python walk (GetSQL per column, FetSQL per row)",
                     [](const Database& db, long rows) { return pythonCommand("walk", db, rows); }});
    p.all.push_back({"Python db.rows() iterator",
                     [](const Database& db, long rows) { return pythonCommand("rows", db, rows); }});
    if (python.pyodbc)
      p.all.push_back({"pyodbc fetchall (rows then released)",
                       [](const Database& db, long rows) { return pythonCommand("pyodbc", db, rows); }});
  }
  return p;
}

// Reading the table, every program in turn.
void measureReading(const Database& db, const Options& options, const Programs& programs, const PythonSetup& python,
                    std::vector<Ratio>& summary) {
  std::printf("\n== Reading %ld rows on %s ==\n", options.rows, db.label.c_str());
  // Every program reads options.rows rows, options.reps times, interleaved.
  const auto samples = alternate(programs.all, db, options.rows, options.reps);
  printProgramRows(programs.all, samples, options.rows);
  const Samples& plain = samples.at(programs.plainLoop.name);
  const Samples& walk = samples.at(programs.cppWalk.name);
  // Among the C++ ratios only the walk's CPU ratio carries a goal; every ratio pairs rounds
  // through medianRatio.
  std::vector<Ratio> ratios = {
      {"C++ walk / plain C loop (read CPU)", medianRatio(walk.cpu, plain.cpu), "<= 1.10", 1.10},
      {"C++ walk / plain C loop (read time)", medianRatio(walk.seconds, plain.seconds), "", 0},
      {"C++ ReadRow / plain C loop (read CPU)", medianRatio(samples.at(programs.cppRows.name).cpu, plain.cpu), "", 0},
  };
  if (python.available) {
    // pyRows is looked up whenever Python is available; the pyodbc ratios are made only when
    // pyodbc is also present.
    const Samples& pyRows = samples.at("Python db.rows() iterator");
    if (python.pyodbc) {
      const Samples& pyWalk = samples.at("Python walk (GetSQL per column, FetSQL per row)");
      const Samples& pyodbc = samples.at("pyodbc fetchall (rows then released)");
      ratios.push_back(
          {"Python walk / pyodbc fetchall (read CPU)", medianRatio(pyWalk.cpu, pyodbc.cpu), "<= 1.00", 1.00});
      ratios.push_back({"Python walk / pyodbc fetchall (read time)", medianRatio(pyWalk.seconds, pyodbc.seconds), "", 0});
      ratios.push_back(
          {"Python rows() / pyodbc fetchall (read CPU)", medianRatio(pyRows.cpu, pyodbc.cpu), "<= 0.75", 0.75});
      ratios.push_back({"Python rows() / pyodbc fetchall (read time)", medianRatio(pyRows.seconds, pyodbc.seconds), "", 0});
      ratios.push_back({"Python rows() / pyodbc fetchall call alone, rows kept (read CPU)",
                        medianRatio(pyRows.cpu, pyodbc.callCpu), "", 0});
      ratios.push_back({"Python rows() peak memory / pyodbc's", medianRatio(pyRows.peak, pyodbc.peak), "<= 1.00", 1.00});
      ratios.push_back({"Python walk peak memory / pyodbc's", medianRatio(pyWalk.peak, pyodbc.peak), "<= 1.00", 1.00});
    }
    ratios.push_back({"Python rows() / plain C loop (whole process CPU)", medianRatio(pyRows.processCpu, plain.processCpu),
                      "<= 1.20", 1.20});
    ratios.push_back({"Python rows() / plain C loop (whole process time)", medianRatio(pyRows.wall, plain.wall), "", 0});
  }
  std::printf("  ratios\n");
  report(std::move(ratios), db.label, summary);
}

// Cached answers, on the first row of the SQLite table.
void measureCachedAnswers(const Database& db, const Options& options, const PythonSetup& python) {
  std::printf("\n== A cached GetSQL answer (SQLite, row 1; C++: Google Benchmark, median of 5; Python: best of 5) ==\n");
  // Columns 1, 4, 5 and 7 of the query are id, d, name and created. The kind picks the goal below:
  // 100 ns for the string, 50 ns for the numbers, none for the date.
  const std::vector<MicroCase> cases = {{"GetSQL INTEGER (Long)", 1, "number"},
                                        {"GetSQL DOUBLE (Double)", 4, "number"},
                                        {"GetSQL VARCHAR(40) (String of 40)", 5, "string"},
                                        {"GetSQL TIMESTAMP (Date)", 7, "date"}};
  const auto medians = cachedGetSql(db, options, cases);
  const std::map<std::string, double> pythonNs =
      python.available ? pythonCachedGetSql(db) : std::map<std::string, double>{};
  // A case with no median from the collector prints as 0.
  for (const MicroCase& c : cases)
    printNanoseconds(c.name, medians.count(c.name) ? medians.at(c.name) : 0,
                     c.kind == "string" ? 100 : c.kind == "number" ? 50 : 0);
  struct PythonCase {
    const char* key;
    const char* name;
    double limit;
  } pythonCases[] = {{"number", "Python GetSQL INTEGER (int)", 120},
                     {"double", "Python GetSQL DOUBLE (float)", 0},
                     {"string", "Python GetSQL VARCHAR(40) (str of 40)", 0},
                     {"date", "Python GetSQL TIMESTAMP (datetime)", 250}};
  // Only the keys that py_bench.py answered are printed; the double key has no counterpart among
  // the C++ kinds.
  for (const PythonCase& c : pythonCases)
    if (pythonNs.count(c.key)) printNanoseconds(c.name, pythonNs.at(c.key), c.limit);
  std::fflush(stdout);
}

// Connect + Disconnect cycles against the same calls in plain ODBC.
void measureConnectCycles(const Database& db, const Options& options, std::vector<Ratio>& summary) {
  marlix::ODBC object;
  const String dsn = wide(db.dsn);
  String user = wide(db.user), password = wide(db.password);
  // Calls per timed block: 100 cycles on SQLite, 10 on PostgreSQL. 2 * reps + 1 rounds, 11 with
  // the default 5, give an odd count and so a single middle value.
  const int batch = db.label == "SQLite" ? 100 : 10;
  const Pair pair = alternateBatches(2 * options.reps + 1, batch,
                                     {[&] {
                                       object.Connect(dsn, user, password);
                                       object.Disconnect();
                                     }},
                                     {[&] { plain_connect_cycle(db.dsn.c_str(), db.user.c_str(), db.password.c_str()); }});
  std::printf("  %-12s component %8.1f us (CPU %8.1f us), plain ODBC %8.1f us (CPU %8.1f us) per cycle\n",
              db.label.c_str(), pair.a * 1e6, pair.cpuA * 1e6, pair.b * 1e6, pair.cpuB * 1e6);
  // Both ratios are printed, but only the first, the CPU ratio, goes into the summary.
  report({{"Connect+Disconnect / plain ODBC (CPU)", pair.cpuRatio, "<= 1.05", 1.05},
          {"Connect+Disconnect / plain ODBC (time)", pair.ratio, "", 0}},
         db.label, summary, 1);
}

// SetSQL of a one-row query with the debug log on against off.
void measureDebugLog(const Database& db, const Options& options, const std::filesystem::path& folder,
                     std::vector<Ratio>& summary) {
  // One connection at a time: two open PostgreSQL sessions of one process were seen to make one of
  // them several times slower, whichever it was.
  marlix::ODBC quiet, logged;
  const String dsn = wide(db.dsn);
  String user = wide(db.user), password = wide(db.password);
  // Only logged writes a debug log, to a file named after the DSN in the temporary folder.
  logged.printdebug(Variant(wide((folder / ("debug-" + db.dsn + ".log")).string())));
  // Still one row, as in queryOf(1); the added condition keeps that row.
  const String query = wide(queryOf(1) + " AND id >= 1");
  const int batch = db.label == "SQLite" ? 200 : 50;
  // enter connects and runs five untimed SetSQL calls; leave disconnects, so only one of the two
  // objects holds a connection at any time. The lambdas keep references to locals that live
  // through alternateBatches.
  auto side = [&](marlix::ODBC& object) {
    return Side{[&object, &query] { object.SetSQL(1, query); },
                [&object, &dsn, &user, &password, &query] {
                  object.Connect(dsn, user, password);
                  for (int i = 0; i < 5; ++i) object.SetSQL(1, query);
                },
                [&object] { object.Disconnect(); }};
  };
  const Pair pair = alternateBatches(2 * options.reps + 1, batch, side(logged), side(quiet));
  std::printf("  %-12s log on %8.1f us (CPU %8.1f us), log off %8.1f us (CPU %8.1f us) per SetSQL\n",
              db.label.c_str(), pair.a * 1e6, pair.cpuA * 1e6, pair.b * 1e6, pair.cpuB * 1e6);
  report({{"SetSQL log on / log off (CPU)", pair.cpuRatio, "<= 1.50", 1.5},
          {"SetSQL log on / log off (time)", pair.ratio, "", 0}},
         db.label, summary, 1);
}

// The time per row and the memory of the C++ walk against the plain C loop as the rows grow.
void measureGrowth(const Database& db, const Options& options, const Programs& programs, std::vector<Ratio>& summary) {
  std::printf("\n== Growth on %s (%d alternating runs per size up to 200,000 rows, 3 beyond) ==\n", db.label.c_str(),
              options.reps);
  std::printf("  %10s %10s %10s %10s %7s %10s %10s %10s\n", "rows", "C CPU ns", "C++ CPU ns", "C++ - C", "ratio",
              "C peak", "C++ peak", "C++ - C");
  std::printf("  %10s %10s %10s %10s %7s %10s %10s %10s\n", "", "per row", "per row", "ns/row", "", "MiB", "MiB", "MiB");
  double first = 0, last = 0, firstC = 0, lastC = 0, firstExtra = 0, lastExtra = 0;
  for (long rows : options.growth) {
    // Sizes above 200000 get at most 3 runs each.
    const auto samples = alternate({programs.plainLoop, programs.cppWalk}, db, rows,
                                   rows > 200000 ? std::min(options.reps, 3) : options.reps);
    const Samples& plain = samples.at(programs.plainLoop.name);
    const Samples& walk = samples.at(programs.cppWalk.name);
    const double cNs = median(plain.cpu) / static_cast<double>(rows) * 1e9;
    const double cppNs = median(walk.cpu) / static_cast<double>(rows) * 1e9;
    // The extra memory is the median peak of the walk minus that of the plain loop.
    const double extra = median(walk.peak) - median(plain.peak);
    std::printf("  %10ld %10.0f %10.0f %10.0f %7.2f %10.1f %10.1f %10.1f\n", rows, cNs, cppNs, cppNs - cNs,
                medianRatio(walk.cpu, plain.cpu), median(plain.peak), median(walk.peak), extra);
    // first still at 0 marks the first size; from then on the values of the latest size are kept
    // as last.
    if (first == 0) {
      first = cppNs;
      firstC = cNs;
      firstExtra = extra;
    }
    last = cppNs;
    lastC = cNs;
    lastExtra = extra;
    std::fflush(stdout);
  }
  // First and last follow the order of the growth list, so they are the smallest and largest sizes
  // when the list is ascending, as the defaults are.
  std::vector<Ratio> ratios = {
      {"C++ walk CPU ns/row, largest / smallest size", last / first, "<= 1.10", 1.10},
      {"plain C loop CPU ns/row, largest / smallest size", lastC / firstC, "", 0},
  };
  report(std::move(ratios), db.label, summary, 1);
  // How much the walk's extra memory changed from the first size to the last.
  std::printf("  %-62s %8.1f MiB\n", "C++ walk memory beyond the C loop's, largest - smallest", lastExtra - firstExtra);
}

}  // namespace

int main(int argc, char** argv) {
  // runProcess starts this binary again with exactly seven arguments and --child first; that case
  // runs one measurement and returns before any options are parsed.
  if (argc == 7 && std::strcmp(argv[1], "--child") == 0) return childMain(argv[2], argv[3], argv[4], argv[5], argv[6]);
  const Options options = parseOptions(argc, argv);

  char folderName[] = "/tmp/marlix-bench-XXXXXX";
  // mkdtemp replaces the X's with a unique name and creates the folder, which is removed at the
  // end unless --keep is given.
  if (mkdtemp(folderName) == nullptr) return 1;
  const std::filesystem::path folder(folderName);
  const std::vector<Database> databases = configure(folder, options);
#ifdef MARLIX_PYTHON_PATH
  // Set before probePython, so every Python child finds the module.
  setenv("PYTHONPATH", MARLIX_PYTHON_PATH, 1);
#endif
  const PythonSetup python = probePython(options);

  // The table is made as large as the largest row count asked, so every queryOf finds enough rows:
  // --rows 20000 with growth up to 2000000 makes 2000000 rows.
  long tableRows = options.rows;
  for (long n : options.growth) tableRows = std::max(tableRows, n);
  std::printf("Marlix benchmark: %ld rows x 7 columns (INTEGER, SMALLINT, REAL, DOUBLE, VARCHAR(40), NUMERIC(12,2), "
              "TIMESTAMP),\n%d alternating runs per program, medians.\n",
              options.rows, options.reps);
  for (const Database& db : databases) {
    const auto start = Clock::now();
    generate(db, tableRows);
    std::printf("Generated %ld rows on %s in %.1f s.\n", tableRows, db.label.c_str(), secondsSince(start));
  }
  std::fflush(stdout);

  const Programs programs = readingPrograms(python);
  std::vector<Ratio> summary;
  for (const Database& db : databases) measureReading(db, options, programs, python, summary);
  // Cached answers are measured on the first database only, which is SQLite.
  measureCachedAnswers(databases.front(), options, python);
  std::printf("\n== Connect + Disconnect against the same calls in plain ODBC ==\n");
  for (const Database& db : databases) measureConnectCycles(db, options, summary);
  std::printf("\n== SetSQL of a one-row query with the debug log on against off ==\n");
  for (const Database& db : databases) measureDebugLog(db, options, folder, summary);
  // With an empty growth list the growth table is left out.
  if (!options.growth.empty())
    for (const Database& db : databases) measureGrowth(db, options, programs, summary);

  std::printf("\n== Ratios against their goals ==\n");
  printRatios(summary);
  if (options.keep)
    std::printf("\nKept %s (ODBCSYSINI and ODBCINI for the child: %s --child walk DSN USER PASSWORD QUERY)\n",
                folder.c_str(), selfPath().c_str());
  else
    std::filesystem::remove_all(folder);
  // Status 1 when any program run failed, whether or not the goals were met.
  return anyFailed ? 1 : 0;
}
