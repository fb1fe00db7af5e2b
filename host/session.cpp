/*
 * Runs script statements against one automation object, printing results on out and problems on
 * err. runLine parses a line and hands each statement to runStatement. That sends commands to
 * runCommand and puts to runPut, or else invokes the member and prints its result with any changed
 * ByRef arguments. In strict mode it ends the run at a failure value. Failures go through fail or
 * reportError, which count them, stop a strict session and prefix the file and line from where().
 */
#include "session.h"

#include <algorithm>
#include <charconv>
#include <ostream>

#include <unistd.h>

#include "format.h"
#include "hresult_text.h"
#include "reference.h"
#include "results.h"
#include "text.h"
#include "transfer.h"

namespace marlix::host {
namespace {

// Script syntax does not tell a method call from a property read, so calls carry both flags and
// the object picks whichever the member is.
constexpr uint16_t kCallFlags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;  // as a script calls

bool isNumber(const Variant& value) {
  return std::holds_alternative<int16_t>(value) || std::holds_alternative<int32_t>(value) ||
         std::holds_alternative<uint8_t>(value) || std::holds_alternative<float>(value) ||
         std::holds_alternative<double>(value);
}

// The fill is counted in display width, not bytes, so encoded multibyte text still lines up; text
// already wider than width gets no fill.
std::string padded(const String& text, size_t width, bool right) {
  const size_t used = displayWidth(text);
  const std::string fill(width > used ? width - used : 0, ' ');
  return right ? fill + encode(text) : encode(text) + fill;
}

}  // namespace

Session::Session(AutomationObject object, std::ostream& out, std::ostream& err, bool echo)
    : object_(std::move(object)), out_(out), err_(err), echo_(echo) {}

bool Session::runLine(const std::string& line) {
  ++lineNumber_;
  if (echo_) {
    const std::string text = trim(line);
    if (text.empty() || text[0] == '\'' || text[0] == '#')
      out_ << text << '\n';
    else
      out_ << "> " << text << '\n';
    out_.flush();
  }
  std::vector<Statement> statements;
  try {
    statements = parseLine(line, decode);
  } catch (const SyntaxError& error) {
    // A syntax error drops the whole line, including statements before the bad one; the run goes
    // on unless strict mode has just stopped it.
    fail(std::string("syntax error: ") + error.what());
    return !stopped_;
  }
  for (const Statement& statement : statements) {
    runStatement(statement);
    // Statements after a .quit or a strict stop on the same line are not run.
    if (quit_ || stopped_) return false;
  }
  return true;
}

std::string Session::where() const {
  return source_.empty() ? std::string() : source_ + ":" + std::to_string(lineNumber_) + ": ";
}

void Session::fail(const std::string& message) {
  ++failures_;
  // In strict mode every failure stops the session; out_ is flushed first so results and errors
  // keep their order when both streams reach one terminal.
  if (strict_) stopped_ = true;
  out_.flush();
  err_ << where() << message << std::endl;
}

void Session::warn(const std::string& message) {
  out_.flush();
  err_ << where() << "warning: " << message << std::endl;
}

void Session::reportError(const std::string& member, HRESULT hr, const ExceptionInfo& exception, uint32_t argument,
                          size_t argumentCount, bool put) {
  const clients::HresultText text = clients::describeHresult(hr);
  std::string message = text.name + " (" + clients::hexHresult(hr) + "): " + text.message;
  // When an assignment finds no property, a second lookup as a method turns the error into a
  // clearer message.
  const MemberInfo* info = findMember(decode(member), put ? DISPATCH_PROPERTYPUT : kCallFlags);
  if (put && info == nullptr) {
    if (const MemberInfo* method = findMember(decode(member), DISPATCH_METHOD)) {
      fail(message + ": " + named(method->name) + " is a method, not a property to assign");
      return;
    }
  }
  switch (hr) {
    case DISP_E_UNKNOWNNAME:
      message += ": there is no member \"" + member + "\" (.help lists them)";
      break;
    case DISP_E_TYPEMISMATCH:
    case DISP_E_OVERFLOW:
    // argument is the zero-based position the object reports; it is shown counting from 1 and is
    // named from the member table when that position exists, e.g. "in argument 2 (lngItemPosition)
    // of GetSQL".
    case DISP_E_PARAMNOTOPTIONAL: {
      message += " in argument " + std::to_string(argument + 1);
      if (info != nullptr && argument < info->parameters.size())
        message += " (" + named(info->parameters[argument].name) + ")";
      message += " of " + (info != nullptr ? named(info->name) : member);
      break;
    }
    case DISP_E_BADPARAMCOUNT:
      // Connect has one required parameter and three in all, so four arguments read "Connect takes
      // 1 to 3 arguments, 4 given"; a member whose two counts agree shows a single number.
      if (info != nullptr) {
        size_t required = 0;
        for (const ParameterInfo& p : info->parameters) required += p.optional ? 0 : 1;
        const size_t most = info->parameters.size();
        message += ": " + named(info->name) + " takes " +
                   (required == most ? std::to_string(most) : std::to_string(required) + " to " + std::to_string(most)) +
                   (most == 1 ? " argument, " : " arguments, ") + std::to_string(argumentCount) + " given";
      }
      break;
    case DISP_E_MEMBERNOTFOUND:
      message += ": " + member + " cannot be used that way";
      break;
    case DISP_E_EXCEPTION:
      message += ": run-time failure " + std::to_string(exception.Number) + " in " + encode(exception.Source) + ": " +
                 encode(withoutLineEnd(exception.Description));
      break;
    default:
      break;
  }
  fail(message);
}

std::optional<Variant> Session::invoke(const std::string& member, uint16_t flags, std::vector<Variant>& arguments) {
  Variant result;
  ExceptionInfo exception;
  uint32_t argument = 0;
  const HRESULT hr = object_.invoke(decode(member), flags, arguments, &result, &exception, &argument);
  if (FAILED(hr)) {
    reportError(member, hr, exception, argument, arguments.size(), flags == DISPATCH_PROPERTYPUT);
    return std::nullopt;
  }
  return result;
}

std::optional<Variant> Session::call(const std::string& member, std::vector<Variant> arguments) {
  return invoke(member, kCallFlags, arguments);
}

void Session::runStatement(const Statement& statement) {
  // Cleared first so that a statement that fails, or is a command, leaves no result behind.
  lastResult_.reset();
  if (statement.kind == Statement::Kind::Command) return runCommand(statement);

  std::vector<Variant> arguments;
  for (const std::optional<Variant>& argument : statement.args)
    arguments.push_back(argument ? *argument : Variant(Error{DISP_E_PARAMNOTFOUND}));
  if (statement.kind == Statement::Kind::Put) return runPut(statement, arguments);

  // A copy taken before the call, because invoke writes ByRef outputs back into arguments and the
  // comparison below needs the values as passed.
  const std::vector<Variant> passed = arguments;
  std::optional<Variant> result = invoke(statement.name, kCallFlags, arguments);
  if (!result) return;

  const MemberInfo* info = findMember(decode(statement.name), kCallFlags);
  const String* text = std::get_if<String>(&*result);
  // A driver message from SeeSQL with intMode 3 loses its line end so it prints on one line; other
  // results are described as they are.
  std::string line = text != nullptr && info != nullptr && isMessage(*info, arguments)
                         ? describe(withoutLineEnd(*text))
                         : describe(*result);
  if (info != nullptr) {
    // A ByRef parameter is shown only when the script wrote a value there and the call changed it,
    // so EnumDSN "", "" prints strDSNA and strDSNB after the count.
    for (size_t i = 0; i < arguments.size() && i < info->parameters.size(); ++i)
      if (info->parameters[i].byReference && statement.args[i] && arguments[i] != passed[i])
        line += ", " + named(info->parameters[i].name) + " = " + describe(arguments[i]);
  }
  out_ << line << std::endl;
  if (strict_ && info != nullptr && isFailure(*info, *result)) endAtFailureValue(*info, *result, arguments);
  lastResult_ = std::move(result);
}

// A property put. The component ignores a value it cannot use (printdebug takes the path of a file
// in an existing folder) without telling; the host reads the property before and after, and warns
// when the value did not take.
void Session::runPut(const Statement& statement, std::vector<Variant>& arguments) {
  const String name = decode(statement.name);
  // Only a member that can be read gets the before-and-after comparison; otherwise read returns
  // nothing and no warning can follow.
  const bool property = findMember(name, DISPATCH_PROPERTYGET) != nullptr;
  auto read = [&]() -> std::optional<Variant> {
    Variant value;
    if (!property || FAILED(object_.invoke(name, DISPATCH_PROPERTYGET, {}, &value))) return std::nullopt;
    return value;
  };
  const std::optional<Variant> before = read();
  const std::vector<Variant> assigned = arguments;
  if (!invoke(statement.name, DISPATCH_PROPERTYPUT, arguments)) return;
  const std::optional<Variant> after = read();
  // The warning needs both reads to succeed, the value to stay the same across the put, and the
  // assigned value to differ from it, so assigning the current value again stays silent.
  if (before && after && *after == *before && assigned.size() == 1 && assigned[0] != *after)
    warn("the component did not take " + statement.name + " = " + describe(assigned[0]) + "; it stays " +
         describe(*after) + " (it takes the path of a file in an existing folder)");
}

// Ends a strict run at a call that answered its member's failure value, with the message SeeSQL
// has for the call's slot, if any.
void Session::endAtFailureValue(const MemberInfo& member, const Variant& result, const std::vector<Variant>& arguments) {
  std::string report = "stopped at a failure of " + named(member.name) + " (" + describe(result) + ")";
  // Connect, Disconnect and EnumDSN ask slot 0, while SetSQL and FetSQL ask the cursor they were
  // given; other members add no message.
  if (const std::optional<Variant> slot = failureSlot(member, arguments)) {
    std::vector<Variant> query = {*slot, int16_t{3}};
    Variant message;
    if (SUCCEEDED(object_.invoke(u"SeeSQL", DISPATCH_METHOD, query, &message))) {
      const String text = withoutLineEnd(plain(message));
      if (!text.empty()) report += ": " + encode(text);
    }
  }
  out_.flush();
  err_ << where() << report << std::endl;
  stopped_ = true;
  // This second flag marks that the stop came from a failure value or a failed transfer rather
  // than from fail().
  endedAtFailureValue_ = true;
}

void Session::runCommand(const Statement& statement) {
  const std::string& name = statement.name;
  if (name == "quit" || name == "exit") {
    quit_ = true;
  } else if (name == "help") {
    printHelp();
  } else if (name == "rows") {
    int32_t cursor = 0;
    const std::string& text = statement.commandArgument;
    // The whole argument must be a decimal integer, so ".rows 1x" and a bare ".rows" print the
    // usage instead of a table.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), cursor);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
      return fail("usage: .rows N (N the cursor number, 1 to 5)");
    printRows(cursor);
  } else if (name == "import" || name == "export") {
    runTransfer(statement);
  } else {
    fail("unknown command ." + name + " (the host's commands are .rows N, .import, .export, .help and .quit)");
  }
}

namespace {

// The words of a command's argument: separated by blanks, a word in double quotes may hold blanks
// ("" for a quote).
std::vector<std::string> words(const std::string& text) {
  // Blanks separate words outside quotes, so a "b c" d yields a, b c and d, and "x""y" yields x"y;
  // an unclosed quote takes the rest of the text.
  std::vector<std::string> result;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    std::string word;
    if (text[i] == '"') {
      for (++i; i < text.size(); ++i) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            word += '"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        word += text[i];
      }
    } else {
      while (i < text.size() && text[i] != ' ' && text[i] != '\t') word += text[i++];
    }
    result.push_back(word);
  }
  return result;
}

}  // namespace

// .import FILE TABLE [--commit] and .export FILE TABLE-OR-"SELECT ...", on the object's connection.
void Session::runTransfer(const Statement& statement) {
  const bool import = statement.name == "import";
  std::vector<std::string> args = words(statement.commandArgument);
  bool commit = false;
  // --commit counts only as the last word; once it is removed, exactly a file and a table or query
  // must remain.
  if (import && !args.empty() && args.back() == "--commit") {
    commit = true;
    args.pop_back();
  }
  if (args.size() != 2)
    return fail(import ? "usage: .import FILE TABLE [--commit]" : "usage: .export FILE TABLE (or .export FILE \"SELECT ...\")");
  // The transfer works on the library's class directly, so an object that earlyBound cannot map to
  // it is refused.
  ODBC* db = earlyBound(object_);
  if (db == nullptr) return fail("." + statement.name + " needs an object of this library");
  out_.flush();
  const TransferOutput io{out_, err_, isatty(STDERR_FILENO) == 1};
  const bool done = import ? importCsv(*db, args[0], args[1], commit, io) : exportCsv(*db, args[0], args[1], io);
  if (!done) {
    ++failures_;
    // A failed transfer is counted like any failure and, in strict mode, ends the run the same way
    // a failure value does.
    if (strict_) {
      stopped_ = true;
      endedAtFailureValue_ = true;
    }
  }
}

// The rest of a cursor as a table: the current row (unless the cursor stands past its last row or
// its result was empty) and every row FetSQL reaches, under the column names.
void Session::printRows(int32_t cursor) {
  std::vector<String> names;
  std::vector<bool> numeric;
  // Columns are found by asking each one's type from 1 upward until GetSQL answers Empty; a failed
  // call has already been reported by invoke, so printing simply stops.
  for (int32_t column = 1;; ++column) {
    std::optional<Variant> type = call("GetSQL", {cursor, column, int16_t{1}});
    if (!type) return;
    if (std::holds_alternative<Empty>(*type)) break;
    std::optional<Variant> name = call("GetSQL", {cursor, column, int16_t{2}});
    if (!name) return;
    names.push_back(plain(*name));
    numeric.push_back(true);
  }
  if (names.empty()) {
    out_ << "(cursor " << cursor << " holds no result)" << std::endl;
    return;
  }

  std::vector<std::vector<Variant>> rows;
  std::optional<Variant> status = call("SeeSQL", {cursor});
  std::optional<Variant> source = call("SeeSQL", {cursor, int16_t{1}});
  if (!status || !source) return;
  // Status 100 with the component's name alone as source: an empty result or the end of the rows.
  const bool noRow = *status == Variant(int16_t{100}) && *source == Variant(String(u"" MARLIX_COMPONENT_NAME));
  // Each pass reads every column of the current row and then fetches; any FetSQL result other than
  // Integer 0 ends the loop, with that row already kept.
  while (!noRow) {
    std::vector<Variant>& row = rows.emplace_back();
    for (size_t column = 1; column <= names.size(); ++column) {
      std::optional<Variant> value = call("GetSQL", {cursor, static_cast<int32_t>(column)});
      if (!value) return;
      row.push_back(*value);
    }
    std::optional<Variant> fetched = call("FetSQL", {cursor});
    if (!fetched) return;
    if (*fetched != Variant(int16_t{0})) break;
  }

  std::vector<size_t> widths;
  for (const String& name : names) widths.push_back(displayWidth(name));
  for (const std::vector<Variant>& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      widths[c] = std::max(widths[c], displayWidth(plain(row[c])));
      // A column is right-aligned only while every cell in it is a number or Empty; one text cell
      // makes it left-aligned.
      if (!isNumber(row[c]) && !std::holds_alternative<Empty>(row[c])) numeric[c] = false;
    }
  }
  // Cells padded to their column's width, numbers to the right; no blanks at the end of a line.
  auto print = [&](const std::vector<String>& cells, bool header) {
    std::string line;
    for (size_t c = 0; c < cells.size(); ++c)
      line += (c ? " | " : "") + padded(cells[c], widths[c], !header && numeric[c]);
    // find_last_not_of gives npos for a line of blanks only, and npos + 1 wraps to 0, so such a
    // line prints empty.
    out_ << line.substr(0, line.find_last_not_of(' ') + 1) << '\n';
  };
  print(names, true);
  std::string rule;
  for (size_t c = 0; c < names.size(); ++c) rule += (c ? "-+-" : "") + std::string(widths[c], '-');
  out_ << rule << '\n';
  for (const std::vector<Variant>& row : rows) {
    std::vector<String> cells;
    for (const Variant& value : row) cells.push_back(plain(value));
    print(cells, false);
  }
  out_ << "(" << rows.size() << (rows.size() == 1 ? " row)" : " rows)") << std::endl;
}

void Session::printHelp() {
  out_ << "Members of the ODBC object (call as  Name arg, arg  or  ? Name(arg, arg)):\n";
  for (const MemberInfo& m : members()) out_ << "  " << memberSignature(m) << "\n      " << memberSummary(m) << '\n';
  out_ << "Values: 5 (Integer), 100000 (Long), 1.5 (Double), \"text\" (\"\" for a quote), Empty, Null, True, False.\n"
          "An empty position omits an optional argument (SeeSQL 1, ). A ByRef argument that the call\n"
          "changed shows its new value after the result (EnumDSN \"\", \"\"). Several calls on one line:\n"
          "separate them with \":\" or \";\".\n"
          "Comments start with ' or #.\n"
          "Host commands:\n"
          "  .rows N   the rest of cursor N as a table, with its column names\n"
          "  .import FILE TABLE [--commit]\n"
          "            the records of a CSV file into a table (a header names its columns), on\n"
          "            cursor 1, in one transaction that it leaves open unless --commit\n"
          "  .export FILE TABLE   (or .export FILE \"SELECT ...\")\n"
          "            the rows to a CSV file with a header of the column names\n"
          "  .help     this list\n"
          "  .quit     leave (so does the end of the input)\n";
  out_.flush();
}

}  // namespace marlix::host
