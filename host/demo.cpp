// marlix demo [FOLDER]: the main job on the embedded SQLite default, with nothing set up
// beforehand. A private unixODBC configuration in FOLDER names the SQLite3 driver with the setup
// library; the demo then registers a data source, lists the data sources, connects, switches the
// debug log on, creates and fills a table, shows a query as a table, runs a failing statement and
// asks SeeSQL about it, rolls back, disconnects and removes the data source. Each call is shown as
// a script writes it, with its result; the calls are saved as a script that repeats the demo.
#include "demo.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "format.h"
#include "hresult_text.h"
#include "object.h"
#include "session.h"
#include "text.h"

namespace marlix::host {
namespace {

namespace fs = std::filesystem;

constexpr char kMarker[] = ".marlix-demo";  // marks a folder that a demo made
constexpr char kDataSource[] = "marlix_demo";
constexpr int kLogLines = 12;

// A script's string literal: in quotes, a quote doubled.
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// A word for the shell, in single quotes when it needs any.
std::string shellWord(const std::string& text) {
  if (text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./=") ==
      std::string::npos)
    return text;
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::optional<fs::path> firstExisting(std::initializer_list<fs::path> candidates) {
  for (const fs::path& candidate : candidates) {
    std::error_code ec;
    if (!candidate.empty() && fs::is_regular_file(candidate, ec)) return candidate.lexically_normal();
  }
  return std::nullopt;
}

// The setup library: the one installed with this host, or, for a host in the build folder, the one
// built beside it.
std::optional<fs::path> setupLibrary() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return firstExisting({ec ? fs::path() : self.parent_path() / MARLIX_SETUP_LIBRARY_FROM_HOST, MARLIX_SETUP_LIBRARY_BUILT});
}

// The demo's folder: the one given (created when missing; it must be empty or an earlier demo's),
// or a new one under the current folder.
std::optional<fs::path> prepareFolder(const std::optional<std::string>& given, std::ostream& err) {
  std::error_code ec;
  if (!given) {
    std::string pattern = "demo-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      err << "marlix demo: cannot make a folder under " << fs::current_path(ec).string() << std::endl;
      return std::nullopt;
    }
    std::ofstream(fs::path(pattern) / kMarker);
    return fs::absolute(pattern);
  }
  const fs::path folder = fs::absolute(*given);
  if (fs::exists(folder / kMarker, ec)) {
    // An earlier demo's folder: its database and log start anew.
    fs::remove(folder / "demo.db", ec);
    fs::remove(folder / "session.log", ec);
    return folder;
  }
  if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) {
    err << "marlix demo: " << folder.string() << " is not a folder" << std::endl;
    return std::nullopt;
  }
  if (fs::exists(folder, ec) && !fs::is_empty(folder, ec)) {
    err << "marlix demo: " << folder.string()
        << " is not empty; give a new or empty folder (or one an earlier demo made)" << std::endl;
    return std::nullopt;
  }
  fs::create_directories(folder, ec);
  if (ec) {
    err << "marlix demo: cannot make " << folder.string() << ": " << ec.message() << std::endl;
    return std::nullopt;
  }
  std::ofstream(folder / kMarker);
  return folder;
}

// What the demo runs on: the SQLite3 driver, the setup library and the folder of the private
// configuration.
struct Setting {
  fs::path driver, setup, folder;
  std::string dir() const { return folder.string(); }
};

// Finds the driver and the setup library, prepares the folder and writes the private configuration
// there, before anything asks the driver manager (which reads it once). Nothing after a problem,
// told on `err`.
std::optional<Setting> prepare(const std::optional<std::string>& folderArgument, std::ostream& err) {
  const std::optional<fs::path> driver = firstExisting({MARLIX_SQLITE_DRIVER});
  if (!driver) {
    err << "marlix demo: the SQLite3 ODBC driver (libsqlite3odbc.so) is not installed; on Debian it comes with the "
           "package libsqliteodbc (sh tools/install-deps.sh installs it)"
        << std::endl;
    return std::nullopt;
  }
  const std::optional<fs::path> setup = setupLibrary();
  if (!setup) {
    err << "marlix demo: the Marlix setup library (libmarlixsetup.so) is neither built nor installed" << std::endl;
    return std::nullopt;
  }
  const std::optional<fs::path> folder = prepareFolder(folderArgument, err);
  if (!folder) return std::nullopt;
  const Setting setting{*driver, *setup, *folder};
  {
    std::ofstream drivers(*folder / "odbcinst.ini", std::ios::trunc);
    drivers << "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=" << driver->string()
            << "\nSetup=" << setup->string() << "\n";
    std::ofstream sources(*folder / "odbc.ini", std::ios::trunc);
    if (!drivers || !sources) {
      err << "marlix demo: cannot write the configuration in " << setting.dir() << std::endl;
      return std::nullopt;
    }
  }
  setenv("ODBCSYSINI", setting.dir().c_str(), 1);
  setenv("ODBCINI", (setting.dir() + "/odbc.ini").c_str(), 1);
  return setting;
}

void introduce(std::ostream& out, const Setting& setting) {
  out << "Marlix demo: the component on the embedded SQLite database, with nothing set up beforehand.\n\n"
      << "Everything happens in " << setting.dir() << ":\n"
      << "  odbcinst.ini  a private unixODBC configuration naming the SQLite3 driver\n"
      << "                " << setting.driver.string() << "\n"
      << "                with the Marlix setup library, which adds and removes data sources:\n"
      << "                " << setting.setup.string() << "\n"
      << "  odbc.ini      the data sources, empty for now\n"
      << "ODBCSYSINI and ODBCINI point there, so the machine's and your own data sources stay untouched.\n\n"
      << "Each step shows the call as a script writes it (after \"> \") and its result with its VARIANT kind.\n"
      << "The calls go through the dispatch layer, by name, as a script's calls do.\n\n";
}

// The demo's calls on a session: each line is shown and kept for the script; when an expected
// result is given and the call gives another, the demo stops there.
class Steps {
 public:
  Steps(Session& session, std::ostream& err) : session_(session), err_(err) {}

  void run(const std::string& line, std::optional<Variant> expected = std::nullopt) {
    if (stopped_) return;
    script_.push_back(line);
    session_.runLine(line);
    if (expected && session_.lastResult() != expected) {
      err_ << "\nThe demo expected " << describe(*expected) << " here and stops." << std::endl;
      stopped_ = true;
    }
  }
  void say(const std::string& text) { run("' " + text); }

  bool stopped() const { return stopped_; }
  const std::optional<Variant>& lastResult() const { return session_.lastResult(); }
  const std::vector<std::string>& script() const { return script_; }

 private:
  Session& session_;
  std::ostream& err_;
  std::vector<std::string> script_;
  bool stopped_ = false;
};

// The demo's nine steps; the database and the debug log in `dir`.
void walkThrough(Steps& steps, const std::string& dir, const std::string& log) {
  const auto run = [&](const std::string& line, std::optional<Variant> expected = std::nullopt) {
    steps.run(line, std::move(expected));
  };
  const auto say = [&](const std::string& text) { steps.say(text); };
  const std::string database = dir + "/demo.db";

  say("1. Register the data source marlix_demo for a new database file with the SQLite3 driver.");
  say("   AddDSN hands the attributes to the installer, which calls the setup library: 1 means done.");
  run("AddDSN \"" + std::string(kDataSource) + "\", \"Marlix demo\", \"\", " + literal(database) +
          ", \"SQLite3\", \"\", \"\"",
      int32_t{1});
  say("2. List the data sources, one per call: the name and driver come back through the two ByRef");
  say("   arguments, the result counts the entries still to come (0: that was the last).");
  for (int i = 0; i < 20 && !steps.stopped(); ++i) {
    run("EnumDSN \"\", \"\"");
    if (steps.lastResult() == Variant(int32_t{0}) || !steps.lastResult()) break;
  }
  say("3. Connect to the data source (SQLite needs no user name or password): 0 means connected.");
  run("Connect \"" + std::string(kDataSource) + "\"", int16_t{0});
  say("4. Switch the debug log on: assigning a path to printdebug does it; reading it gives the path.");
  run("printdebug = " + literal(log));
  run("? printdebug", String(decode(log)));
  say("5. Create a table and add three rows. Auto-commit is off: COMMIT makes them permanent.");
  say("   (The DROP lets this script run again on the same database.)");
  run("SetSQL 1, \"DROP TABLE IF EXISTS fruit\"", int16_t{0});
  run("SetSQL 1, \"CREATE TABLE fruit (id INTEGER PRIMARY KEY, name VARCHAR(20), price DOUBLE, picked TIMESTAMP)\"",
      int16_t{0});
  run("SetSQL 1, \"INSERT INTO fruit VALUES (1, 'apple', 1.25, '2024-03-05 07:08:09')\"", int16_t{0});
  run("SetSQL 1, \"INSERT INTO fruit VALUES (2, 'pear', 0.8, '2024-03-06 12:00:00')\"", int16_t{0});
  run("SetSQL 1, \"INSERT INTO fruit VALUES (3, 'plum', 2.5, NULL)\"", int16_t{0});
  run("SetSQL 1, \"COMMIT\"", int16_t{0});
  say("6. A query opens its rows on a cursor, positioned on the first row. GetSQL reads one column of");
  say("   the current row; .rows prints the rest of the cursor as a table (through GetSQL and FetSQL).");
  run("SetSQL 1, \"SELECT id, name, price, picked FROM fruit ORDER BY id\"", int16_t{0});
  run("? GetSQL(1, 2)", String(u"apple"));
  run("? GetSQL(1, 4)");
  run(".rows 1");
  say("7. A statement that fails: SetSQL returns -1 and leaves the reason in the cursor's slot, where");
  say("   SeeSQL reads it: the status code (the driver's native error), source, SQLSTATE and message.");
  run("SetSQL 2, \"INSERT INTO no_such_table VALUES (1)\"", int16_t{-1});
  run("? SeeSQL(2)");
  run("? SeeSQL(2, 1)");
  run("? SeeSQL(2, 2)");
  run("? SeeSQL(2, 3)");
  say("8. Roll back: a row added without COMMIT is gone after ROLLBACK.");
  run("SetSQL 1, \"INSERT INTO fruit VALUES (4, 'fig', 3.1, NULL)\"", int16_t{0});
  run("SetSQL 1, \"SELECT COUNT(*) FROM fruit\"", int16_t{0});
  run("? GetSQL(1, 1)", String(u"4"));
  run("SetSQL 1, \"ROLLBACK\"", int16_t{0});
  run("SetSQL 1, \"SELECT COUNT(*) FROM fruit\"", int16_t{0});
  run("? GetSQL(1, 1)", String(u"3"));
  say("9. Disconnect (Empty means closed) and remove the data source again (1 means done).");
  run("Disconnect", Empty{});
  run("DelDSN \"" + std::string(kDataSource) + "\", \"SQLite3\"", int32_t{1});
}

// The first lines of the debug log the demo wrote.
void showLog(std::ostream& out, const std::string& log) {
  out << "\nThe debug log " << log << " begins:\n";
  std::ifstream logFile(log, std::ios::binary);
  std::string line;
  for (int i = 0; i < kLogLines && std::getline(logFile, line); ++i) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out << "  " << line << '\n';
  }
}

// Saves the calls as a script that repeats the demo and tells how to run it; false when it could
// not be written.
bool saveScript(std::ostream& out, const std::string& program, const Setting& setting,
                const std::vector<std::string>& script) {
  const std::string dir = setting.dir();
  const fs::path scriptFile = setting.folder / "demo.txt";
  std::ofstream saved(scriptFile, std::ios::trunc);
  saved << "' The calls of marlix demo. Run them again with:\n"
        << "'   ODBCSYSINI=" << shellWord(dir) << " ODBCINI=" << shellWord(dir + "/odbc.ini") << " marlix --echo -f "
        << shellWord(scriptFile.string()) << "\n";
  for (const std::string& call : script) saved << call << '\n';
  out << "\nTo repeat it from a script: the calls are saved in " << scriptFile.string() << ";\n"
      << "run them with the same private configuration (--echo shows each call before its result):\n\n"
      << "  ODBCSYSINI=" << shellWord(dir) << " ODBCINI=" << shellWord(dir + "/odbc.ini") << " " << shellWord(program)
      << " --echo -f " << shellWord(scriptFile.string()) << "\n\n"
      << "Or type the calls yourself: the same command without -f starts an interactive session (.help).\n";
  out.flush();
  return static_cast<bool>(saved);
}

}  // namespace

int runDemo(const std::string& program, const std::optional<std::string>& folderArgument) {
  std::ostream& out = std::cout;
  std::ostream& err = std::cerr;
  const std::optional<Setting> setting = prepare(folderArgument, err);
  if (!setting) return 2;
  introduce(out, *setting);

  AutomationObject object;
  if (HRESULT hr = newObject(object); FAILED(hr)) {
    const clients::HresultText text = clients::describeHresult(hr);
    err << "marlix demo: cannot create an ODBC object: " << text.name << ": " << text.message << std::endl;
    return 1;
  }
  Session session(std::move(object), out, err, true);
  Steps steps(session, err);
  const std::string log = setting->dir() + "/session.log";
  walkThrough(steps, setting->dir(), log);
  if (steps.stopped() || session.failures() > 0) return 1;
  showLog(out, log);
  return saveScript(out, program, *setting, steps.script()) ? 0 : 1;
}

}  // namespace marlix::host
