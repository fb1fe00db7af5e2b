// The host's script language: one call per line (or several, separated by ":" or ";"), the way a
// script calls an automation object.
//
//   Connect "demo"                     a call, arguments after the name
//   ? GetSQL(1, 2)                     "?" and parentheses are optional
//   SeeSQL 1, , 3                      an empty position omits an optional argument
//   printdebug = "./session.log"       a property put
//   .rows 1   .help   .quit            commands of the host itself
//   ' a comment                        from "'" or "#" to the end of the line
//
// Literals: integers (Integer when they fit in 16 bits, Long in 32, else Double), decimals
// (Double), "strings" with "" for a quote, Empty, Null, True (-1), False (0).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "marlix/odbc.h"

namespace marlix::host {

// A statement of a script line.
struct Statement {
  enum class Kind { Call, Put, Command };
  Kind kind = Kind::Call;
  std::string name;                         // member or command name, as written
  std::vector<std::optional<Variant>> args;  // nothing at an omitted position
  std::string commandArgument;              // the rest of a command line (".rows 2" -> "2")
  std::string text;                         // the statement as written, for messages
};

struct SyntaxError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The text without blanks (spaces, tabs, line ends) at either end.
std::string trim(const std::string& text);

// The statements of one line, in order. Text is in the locale's character set; strings become
// UTF-16 through `decode`.
std::vector<Statement> parseLine(const std::string& line, String (*decode)(const std::string&));

}  // namespace marlix::host
