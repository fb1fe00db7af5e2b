// What every fuzz target that reaches the driver manager shares: a private unixODBC configuration
// in a new temporary folder (removed at exit), naming the SQLite3 driver by full path, with the
// data source "fuzz" on a database file there; and a "play" folder inside it that is the working
// directory while an input runs, emptied between inputs, where files that an input names (a
// debug log) land.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "marlix/odbc.h"

namespace marlix::fuzzing {

inline constexpr char16_t kDataSource[] = u"fuzz";

struct Sandbox {
  std::filesystem::path folder;    // ODBCSYSINI
  std::filesystem::path odbcIni;   // ODBCINI
  std::filesystem::path database;  // the file behind "fuzz"
  std::filesystem::path play;      // the working directory
};

// Sets the configuration up on first use (the driver manager fixes its configuration at first use,
// so before any ODBC call).
const Sandbox& sandbox();

// For LLVMFuzzerInitialize: sets the sandbox up, and since an input runs in the play folder,
// names the folder libFuzzer was started in as the place for crash, leak and timeout inputs
// (unless the command line names one).
void initialize(int* argc, char*** argv);

// The time of one input: it starts from a fresh sandbox (the play folder emptied, the database as
// prepareDatabase made it, or none) with the play folder as working directory, which is the
// folder libFuzzer was started in again afterwards.
class InputScope {
 public:
  InputScope();
  ~InputScope();
  InputScope(const InputScope&) = delete;
  InputScope& operator=(const InputScope&) = delete;

 private:
  std::filesystem::path previous_;
};

// A text an input hands to the component as a path or a data source's database, kept inside the
// play folder: an absolute path is taken below it, and ".." cannot climb out of it.
String confined(String text);

// SQL texts that would make the SQLite engine or its ODBC driver (not the component) loop, eat
// memory or touch files outside the sandbox: refused before they reach them.
bool engineSafe(std::string_view utf8Sql);

// A template database that InputScope copies into place for every input: made once, by running
// these statements on a new database and committing.
void prepareDatabase(std::initializer_list<std::u16string_view> statements);

// What must hold of an object between any two calls: a closed cursor has no statement handle, an
// open one has one, and no cursor is open without a connection.
void checkObjectState(ODBC& object);

// Aborts with a message: a broken invariant is a finding like a crash.
[[noreturn]] void fail(const std::string& what);
#define MARLIX_FUZZ_CHECK(condition, what)           \
  do {                                               \
    if (!(condition)) ::marlix::fuzzing::fail(what); \
  } while (0)

std::string utf8(const String& text);
String fromUtf8(std::string_view bytes);

}  // namespace marlix::fuzzing
