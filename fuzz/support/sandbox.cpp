#include "support/sandbox.h"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "core/instance.h"
#include "odbcapi/ansi_text.h"
#include "support/file_bytes.h"

namespace marlix::fuzzing {
namespace {

using testing::writeFile;

// Constructed before the sandbox, so that it outlives it until the exit handler ran.
std::filesystem::path folderToRemove;

Sandbox setUp() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/marlix-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  Sandbox box;
  box.folder = pattern;
  box.odbcIni = box.folder / "odbc.ini";
  box.database = box.folder / "fuzz.db";
  box.play = box.folder / "play";
  std::filesystem::create_directory(box.play);

  writeFile(box.folder / "odbcinst.ini",
            "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=" MARLIX_SQLITE_DRIVER "\n\n");
  // Timeout=0: a lock never makes a statement wait.
  writeFile(box.odbcIni, "[fuzz]\nDriver=SQLite3\nDatabase=" + box.database.string() + "\nTimeout=0\n\n");
  setenv("ODBCSYSINI", box.folder.c_str(), 1);
  setenv("ODBCINI", box.odbcIni.c_str(), 1);
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  setenv("LANG", "C.UTF-8", 1);

  // The driver stays mapped although the driver manager unloads it at every disconnect: loading
  // it again for each input would cost more than the input, and what it keeps in its globals
  // stays reachable for the leak checker.
  dlopen(MARLIX_SQLITE_DRIVER, RTLD_NOW | RTLD_NODELETE);

  folderToRemove = box.folder;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folderToRemove, ec);
  });
  return box;
}

std::filesystem::path templateDatabase() { return sandbox().folder / "template.db"; }

}  // namespace

const Sandbox& sandbox() {
  static const Sandbox box = setUp();
  return box;
}

void prepareDatabase(std::initializer_list<std::u16string_view> statements) {
  {
    ODBC object;
    if (object.Connect(kDataSource) != 0)
      fail("cannot connect to the sandbox's database: " + utf8(std::get<String>(object.SeeSQL(0, 3))));
    for (std::u16string_view statement : statements)
      if (object.SetSQL(1, String(statement)) != 0)
        fail("cannot prepare the sandbox's database: " + utf8(std::get<String>(object.SeeSQL(1, 3))));
    object.SetSQL(1, u"COMMIT");
    object.Disconnect();
  }
  std::filesystem::copy_file(sandbox().database, templateDatabase(), std::filesystem::copy_options::overwrite_existing);
}

void initialize(int* argc, char*** argv) {
  sandbox();
  for (int i = 1; i < *argc; ++i) {
    const std::string_view arg((*argv)[i]);
    if (arg.starts_with("-artifact_prefix=") || arg.starts_with("-exact_artifact_path=")) return;
  }
  static std::vector<std::string> texts;
  static std::vector<char*> args;
  texts.push_back("-artifact_prefix=" + std::filesystem::current_path().string() + "/");
  args.assign(*argv, *argv + *argc);
  args.push_back(texts.back().data());
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
}

InputScope::InputScope() : previous_(std::filesystem::current_path()) {
  const Sandbox& box = sandbox();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(box.play, ec)) std::filesystem::remove_all(entry, ec);
  std::filesystem::remove(box.database.string() + "-journal", ec);
  if (std::filesystem::exists(templateDatabase(), ec))
    std::filesystem::copy_file(templateDatabase(), box.database, std::filesystem::copy_options::overwrite_existing, ec);
  else
    std::filesystem::remove(box.database, ec);
  std::filesystem::current_path(box.play);
}

InputScope::~InputScope() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}

void checkObjectState(ODBC& object) {
  detail::Instance& state = detail::instanceOf(object);
  for (int n = 1; n < detail::kSlotCount; ++n) {
    const detail::CursorSlot& slot = state.Cursors[static_cast<size_t>(n)];
    const std::string cursor = "cursor " + std::to_string(n);
    MARLIX_FUZZ_CHECK(slot.InUse == 0 || slot.InUse == 1, cursor + ": InUse is neither 0 nor 1");
    MARLIX_FUZZ_CHECK(
        slot.open() == (slot.Handle != SQL_NULL_HSTMT),
        cursor + (slot.open() ? ": open without a statement handle" : ": closed with a statement handle"));
    MARLIX_FUZZ_CHECK(!slot.open() || state.connected(), cursor + ": open without a connection");
    MARLIX_FUZZ_CHECK(!slot.open() || !slot.Columns.empty(), cursor + ": open without its column records");
  }
}

String confined(String text) {
  for (size_t at = text.find(u".."); at != String::npos; at = text.find(u"..", at)) text.replace(at, 2, u"__");
  if (!text.empty() && text[0] == u'/') text = fromUtf8(sandbox().play.string()) + text;
  return text;
}

bool engineSafe(std::string_view sql) {
  // Recursion and unbounded blobs or strings keep the engine busy or fill memory; ATTACH, VACUUM
  // INTO and pragmas name files; an extension would be foreign code.
  static constexpr const char* kRefused[] = {"recursive", "randomblob", "zeroblob", "printf", "format",
                                             "replace",   "attach",     "vacuum",   "pragma", "load_extension"};
  for (const char* word : kRefused) {
    const size_t length = std::char_traits<char>::length(word);
    for (size_t i = 0; i + length <= sql.size(); ++i)
      if (strncasecmp(sql.data() + i, word, length) == 0) return false;
  }
  // The SQLite3 driver's scan for ODBC escapes takes time exponential in the number of "{" of a
  // text (16 take seconds, 20 minutes).
  return std::count(sql.begin(), sql.end(), '{') <= 8;
}

void fail(const std::string& what) {
  std::fprintf(stderr, "\n==== invariant broken: %s\n", what.c_str());
  std::abort();
}

std::string utf8(const String& text) { return detail::AnsiCodec("UTF-8").encode(text); }
String fromUtf8(std::string_view bytes) { return detail::AnsiCodec("UTF-8").decode(bytes); }

}  // namespace marlix::fuzzing
