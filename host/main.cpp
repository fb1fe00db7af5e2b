// marlix: the command-line script host of the Marlix ODBC component. It creates an ODBC object
// through the dispatch layer and runs calls on it, one per line, the way a script calls an
// automation object; see usage() and .help.
#include <readline/history.h>
#include <readline/readline.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "demo.h"
#include "hresult_text.h"
#include "marlix/com.h"
#include "object.h"
#include "reference.h"
#include "session.h"
#include "text.h"

namespace {

using namespace marlix;
using namespace marlix::host;

// Prints the usage text, then the options from hostOptions, each with its flags and argument in a
// ten-character column followed by its text wrapped at 98 characters.
void usage(std::ostream& out) {
  out << "Usage: marlix [--echo] [--strict] [-f FILE | -c CALLS]   run calls on a new ODBC object\n"
         "       marlix demo [FOLDER]                   the component on SQLite, step by step\n"
         "       marlix register | unregister           the per-user registration of Marlix.ODBC\n"
         "       marlix --version | --help\n"
         "\n"
         "Each line is one call, as a script writes it:\n"
         "  Connect \"dsn\", \"user\", \"password\"\n"
         "  SetSQL 1, \"SELECT * FROM t\"\n"
         "  ? GetSQL(1, 2)\n"
         "  printdebug = \"./session.log\"\n"
         "and prints the result with its VARIANT kind (Integer 0, String \"...\", Empty, Date ...).\n"
         "Host commands: .rows N (the rest of cursor N as a table), .import FILE TABLE [--commit]\n"
         "(a CSV file into a table), .export FILE TABLE (a table to a CSV file), .help (the members),\n"
         ".quit.\n"
         "\n"
         "Options:\n";
  // Each option's text, wrapped after its flags.
  constexpr size_t kFlagsWidth = 10, kLineWidth = 98;
  for (const HostOption& option : hostOptions()) {
    std::string flags(option.flags);
    if (!option.argument.empty()) flags += " " + std::string(option.argument);
    // Flags shorter than kFlagsWidth are padded; longer ones get no padding. For "--echo", 6
    // characters, 4 spaces follow, and the first word then starts at column 14 after two more
    // spaces.
    std::string line = "  " + flags + std::string(flags.size() < kFlagsWidth ? kFlagsWidth - flags.size() : 0, ' ');
    std::istringstream words{std::string(option.text)};
    std::string word;
    bool first = true;
    while (words >> word) {
      // The first word of a line never breaks, so a word longer than the width still gets a line.
      // A continuation line starts with 12 spaces and, with first set again, two more, so its text
      // lines up at column 14 under the first line's.
      if (!first && line.size() + 1 + word.size() > kLineWidth) {
        out << line << '\n';
        line = std::string(kFlagsWidth + 2, ' ');
        first = true;
      }
      line += (first ? "  " : " ") + word;
      first = false;
    }
    out << line << '\n';
  }
  out << "Without -f and -c the host reads standard input: interactively, with line editing and\n"
         "history, when it is a terminal. The exit status of a batch run is 1 when a call ended in a\n"
         "dispatch error or a line could not be read, 2 when --strict ended it at a failure value or for\n"
         "a usage error, 0 otherwise.\n";
}

void version() {
  const MarlixVersionInfo* info = MarlixGetVersionInfo();
  // Each version is four 16-bit parts, printed with dots between them.
  auto numbers = [](const uint16_t* v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
  };
  std::cout << "marlix script host " << MARLIX_HOST_VERSION << "\n"
            << "component:          " << info->ProductName << " " << info->ProductVersionText << "\n"
            << "file version:       " << numbers(info->FileVersion) << " (" << info->FileVersionText << ")\n"
            << "product version:    " << numbers(info->ProductVersion) << " (" << info->ProductVersionText << ")\n"
            << "internal name:      " << info->InternalName << "\n"
            << "original file name: " << info->OriginalFilename << "\n"
            << "comment:            " << encode(decodeUtf8(info->Comments)) << "\n"
            << "self-registering:   " << (info->SelfRegistering ? "yes" : "no") << "\n";
}

int registration(bool add) {
  const HRESULT hr = add ? DllRegisterServer() : DllUnregisterServer();
  // A failed registration is shown with its HRESULT's name, hexadecimal code and message, and
  // gives exit status 1.
  if (FAILED(hr)) {
    const clients::HresultText text = clients::describeHresult(hr);
    std::cerr << "marlix: " << text.name << " (" << clients::hexHresult(hr) << "): " << text.message << std::endl;
    return 1;
  }
  std::cout << (add ? "Marlix.ODBC is registered for this user (CreateObject(\"Marlix.ODBC\") finds it)."
                    : "The registration of Marlix.ODBC for this user is removed.")
            << std::endl;
  return 0;
}

constexpr int kHistoryLines = 1000;

std::string historyFile() {
  const char* home = std::getenv("HOME");
  // An empty result, when HOME is unset or empty, means no history file is read or written.
  return home != nullptr && *home != '\0' ? std::string(home) + "/.marlix_history" : std::string();
}

int interactive(Session& session) {
  std::cout << "Marlix script host: one call per line. .help lists the members, .quit leaves." << std::endl;
  const std::string history = historyFile();
  // The history of earlier sessions; a missing file is made, so that lines can be appended.
  if (!history.empty() && read_history(history.c_str()) != 0) write_history(history.c_str());
  // readline gives null at the end of input, which ends the session; each line it returns is
  // allocated by it and is freed here once copied.
  while (char* input = readline("marlix> ")) {
    const std::string line(input);
    std::free(input);
    // Blank lines stay out of the history but are still run.
    if (line.find_first_not_of(" \t") != std::string::npos) {
      add_history(line.c_str());
      // Each line is appended to the file at once, so the file is current line by line and not
      // only at exit.
      if (!history.empty()) append_history(1, history.c_str());
    }
    if (!session.runLine(line)) break;
  }
  // The file is cut to its last kHistoryLines lines when the session ends.
  if (!history.empty()) history_truncate_file(history.c_str(), kHistoryLines);
  std::cout << std::endl;
  // An interactive run always exits with 0, whatever its calls gave; only a batch run takes the
  // session's exit status.
  return 0;
}

int batch(Session& session, std::istream& in) {
  std::string line;
  while (std::getline(in, line))
    if (!session.runLine(line)) break;
  return session.exitStatus();
}

}  // namespace

int main(int argc, char** argv) {
  useLocale();
  const std::string program = argc > 0 ? argv[0] : "marlix";

  std::optional<std::string> file, calls;
  bool echo = false, strict = false;
  // Arguments are handled in order, so --help or --version returns at once even after other
  // options. A -f or -c with nothing after it falls to the unexpected-argument branch.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      usage(std::cout);
      return 0;
    } else if (arg == "--version") {
      version();
      return 0;
    } else if (arg == "-e" || arg == "--echo") {
      echo = true;
    } else if (arg == "--strict") {
      strict = true;
    } else if ((arg == "-f" || arg == "-c") && i + 1 < argc) {
      (arg == "-f" ? file : calls) = argv[++i];
    } else if (i == 1 && arg == "demo" && argc <= 3) {
      // demo, register and unregister count only as the first argument: demo takes at most one
      // folder, and the registration commands take nothing more, so "marlix demo a b" is a usage
      // error.
      return runDemo(program, argc == 3 ? std::optional<std::string>(argv[2]) : std::nullopt);
    } else if (i == 1 && (arg == "register" || arg == "unregister") && argc == 2) {
      return registration(arg == "register");
    } else {
      std::cerr << "marlix: unexpected argument \"" << arg << "\"\n\n";
      usage(std::cerr);
      return 2;
    }
  }
  if (file && calls) {
    std::cerr << "marlix: give -f or -c, not both" << std::endl;
    return 2;
  }

  AutomationObject object;
  if (const HRESULT hr = newObject(object); FAILED(hr)) {
    const clients::HresultText text = clients::describeHresult(hr);
    std::cerr << "marlix: cannot create an ODBC object: " << text.name << ": " << text.message << std::endl;
    return 1;
  }
  Session session(std::move(object), std::cout, std::cerr, echo);
  // Only a run with neither -f nor -c, reading a terminal, is interactive; "-f -" reads standard
  // input as a batch even at a terminal.
  const bool interactiveRun = !file && !calls && isatty(STDIN_FILENO);
  // --strict is ignored in an interactive run.
  session.setStrict(strict && !interactiveRun);

  if (calls) {
    std::istringstream in(*calls);
    return batch(session, in);
  }
  // "-f -" falls through to the reading of standard input.
  if (file && *file != "-") {
    std::ifstream in(*file);
    if (!in) {
      std::cerr << "marlix: cannot read " << *file << ": " << std::strerror(errno) << std::endl;
      return 2;
    }
    // Only a named file becomes the session's source; -c and standard input run without one.
    session.setSource(*file);
    return batch(session, in);
  }
  if (interactiveRun) return interactive(session);
  return batch(session, std::cin);
}
