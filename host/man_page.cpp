// marlix_man_page PAGE OUTPUT: writes the host's man page from its text (PAGE, itself a valid page)
// with the lines `.\" @OPTIONS@` and `.\" @MEMBERS@` replaced by the host's options and the member
// table, the same ones that --help and .help print, so that the page cannot fall behind either.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "marlix/automation.h"
#include "reference.h"

namespace {

using namespace marlix;
using namespace marlix::host;

// Text as roff shows it: backslashes and hyphens (minus signs in options and values) escaped, and
// nothing that reads as a request at the start of a line.
std::string roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string bold(std::string_view text) { return "\\fB" + roff(text) + "\\fR"; }

void writeOptions(std::ostream& out) {
  out << ".SH OPTIONS\n";
  for (const HostOption& option : hostOptions()) {
    std::string tag;
    for (std::string_view flags = option.flags; !flags.empty();) {
      const size_t comma = flags.find(", ");
      tag += (tag.empty() ? "" : ", ") + bold(flags.substr(0, comma));
      flags = comma == std::string_view::npos ? std::string_view() : flags.substr(comma + 2);
    }
    if (!option.argument.empty()) tag += " \\fI" + roff(option.argument) + "\\fR";
    out << ".TP\n" << tag << '\n' << roff(option.text) << ".\n";
  }
}

void writeMembers(std::ostream& out) {
  out << ".SH MEMBERS\n"
         "The members of the ODBC object, as \\fB.help\\fR lists them (\\fB[...]\\fR: optional, \\fBByRef\\fR: "
         "written back into a variable given there):\n";
  for (const MemberInfo& member : members())
    out << ".TP\n" << bold(memberSignature(member)) << '\n' << roff(memberSummary(member)) << ".\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: marlix_man_page PAGE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "marlix_man_page: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream page;
  bool options = false, membersWritten = false;
  for (std::string line; std::getline(in, line);) {
    if (line == ".\\\" @OPTIONS@") {
      writeOptions(page);
      options = true;
    } else if (line == ".\\\" @MEMBERS@") {
      writeMembers(page);
      membersWritten = true;
    } else {
      page << line << '\n';
    }
  }
  if (!options || !membersWritten) {
    std::cerr << "marlix_man_page: " << argv[1] << " lacks the line .\\\" @OPTIONS@ or .\\\" @MEMBERS@\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << page.str();
  return out.flush() ? 0 : 1;
}
