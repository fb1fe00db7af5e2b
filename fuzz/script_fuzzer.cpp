// The script host's line parser on arbitrary bytes. A line either parses or is refused with
// SyntaxError (any other exception is a finding), and what it parses into must survive a round
// trip: written back as a script line and parsed again, it gives the same statements.
#include <charconv>
#include <string>
#include <vector>

#include "odbcapi/ansi_text.h"
#include "script.h"
#include "support/sandbox.h"

using namespace marlix;
using host::Statement;

namespace {

String decode(const std::string& bytes) { return detail::AnsiCodec("UTF-8").decode(bytes); }

// A value as a script writes it. Doubles always carry a point or an exponent, so that they read
// back as doubles and not as integers.
std::string literal(const Variant& value) {
  if (std::holds_alternative<Empty>(value)) return "Empty";
  if (std::holds_alternative<Null>(value)) return "Null";
  if (const auto* i = std::get_if<int16_t>(&value)) return std::to_string(*i);
  if (const auto* l = std::get_if<int32_t>(&value)) return std::to_string(*l);
  if (const auto* d = std::get_if<double>(&value)) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *d);
    std::string text(buffer, end);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
  }
  if (const auto* s = std::get_if<String>(&value)) {
    std::string text = "\"";
    for (char c : fuzzing::utf8(*s)) {
      text += c;
      if (c == '"') text += '"';
    }
    return text + "\"";
  }
  fuzzing::fail("the parser made a value of kind " + std::to_string(vartype(value)));
}

std::string written(const Statement& s) {
  switch (s.kind) {
    case Statement::Kind::Command: return "." + s.name + (s.commandArgument.empty() ? "" : " " + s.commandArgument);
    case Statement::Kind::Put: return s.name + " = " + literal(*s.args.at(0));
    case Statement::Kind::Call: break;
  }
  if (s.args.empty()) return s.name;
  std::string text = s.name + "(";
  for (size_t i = 0; i < s.args.size(); ++i) {
    if (i > 0) text += ", ";
    if (s.args[i]) text += literal(*s.args[i]);
  }
  return text + ")";
}

bool same(const Statement& a, const Statement& b) {
  return a.kind == b.kind && a.name == b.name && a.args == b.args && a.commandArgument == b.commandArgument;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string line(reinterpret_cast<const char*>(bytes), size);
  std::vector<Statement> statements;
  try {
    statements = host::parseLine(line, decode);
  } catch (const host::SyntaxError&) {
    return 0;
  }

  std::string again;
  for (const Statement& s : statements) {
    MARLIX_FUZZ_CHECK(!s.text.empty(), "an empty statement");
    MARLIX_FUZZ_CHECK(s.kind != Statement::Kind::Put || s.args.size() == 1, "a put without exactly one value");
    again += (again.empty() ? "" : " : ") + written(s);
  }
  std::vector<Statement> reparsed;
  try {
    reparsed = host::parseLine(again, decode);
  } catch (const host::SyntaxError& e) {
    fuzzing::fail("the line written back from the parsed statements, " + again + ", is refused: " + e.what());
  }
  MARLIX_FUZZ_CHECK(reparsed.size() == statements.size(), "the line written back, " + again + ", has " +
                                                              std::to_string(reparsed.size()) + " statements, not " +
                                                              std::to_string(statements.size()));
  for (size_t i = 0; i < statements.size(); ++i)
    MARLIX_FUZZ_CHECK(same(statements[i], reparsed[i]),
                      "statement " + std::to_string(i + 1) + " reads differently when written back as " + again);
  return 0;
}
