// One run of the writing benchmark in C++ (started by write_bench.py, one process per run):
//
//   marlix_bench_insert CONNECTION USER PASSWORD ROWS
//
// makes the table bench_insert anew, inserts ROWS rows of (INTEGER, a text of 20 to 40
// characters, DOUBLE, TIMESTAMP) with one SetSQLRows call and commits, and prints
// "seconds=S cpu=C rows=N": the time and processor time of the call and the commit.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "marlix/odbc.h"
#include "marlix/text.h"

namespace {

using marlix::String;
using marlix::Value;

double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Row i of the benchmark, as write_bench.py makes it.
std::vector<Value> benchRow(long i) {
  static const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string name = ("name-" + std::to_string(i) + "-" + letters).substr(0, static_cast<size_t>(20 + i % 21));
  const long second = i % 86400;
  return {int64_t{i}, marlix::fromUtf8(name), static_cast<double>(i) * 1.25 + 0.01,
          marlix::SqlTimestamp{2024, 1, static_cast<uint16_t>(1 + i / 86400 % 28), static_cast<uint16_t>(second / 3600),
                               static_cast<uint16_t>(second / 60 % 60), static_cast<uint16_t>(second % 60), 0}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: marlix_bench_insert CONNECTION USER PASSWORD ROWS DDL\n");
    return 2;
  }
  const long rows = std::atol(argv[4]);
  marlix::ODBC db;
  if (db.Connect(marlix::fromUtf8(argv[1]), marlix::fromUtf8(argv[2]), marlix::fromUtf8(argv[3])) != 0) return 1;
  db.SetSQL(1, u"DROP TABLE IF EXISTS bench_insert");
  if (db.SetSQL(1, marlix::fromUtf8(argv[5])) != 0 || db.SetSQL(1, u"COMMIT") != 0) return 1;
  std::vector<std::vector<Value>> made;
  made.reserve(static_cast<size_t>(rows));
  for (long i = 0; i < rows; ++i) made.push_back(benchRow(i));

  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = processorSeconds();
  const bool ok = db.SetSQLRows(1, u"INSERT INTO bench_insert VALUES (?, ?, ?, ?)", made) == 0 &&
                  db.SetSQL(1, u"COMMIT") == 0;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = processorSeconds() - cpuStart;
  if (!ok) {
    const marlix::Variant message = db.SeeSQL(1, 3);
    std::fprintf(stderr, "%s\n", marlix::toUtf8(std::get<String>(message)).c_str());
    return 1;
  }
  db.Disconnect();
  std::printf("seconds=%.9f cpu=%.9f rows=%ld\n", seconds, cpu, rows);
  return 0;
}
