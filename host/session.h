// One object of the component and the script lines run on it: each call goes through the
// dispatch layer by name, its result is shown with its VARIANT kind, and a dispatch error is
// reported with its HRESULT while the session goes on.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "marlix/automation.h"
#include "script.h"

namespace marlix::host {

class Session {
 public:
  // echo: every line is shown before what it prints (calls as "> line", comments as written).
  Session(AutomationObject object, std::ostream& out, std::ostream& err, bool echo);

  // Runs one line; false once .quit was given.
  bool runLine(const std::string& line);

  // Calls that ended in a dispatch error, and lines the host could not read.
  int failures() const { return failures_; }

  // The result of the last call a line made; nothing after a dispatch error or a property put.
  const std::optional<Variant>& lastResult() const { return lastResult_; }

  // A method call by name, as a line makes it: the result, or nothing after a dispatch error.
  std::optional<Variant> call(const std::string& member, std::vector<Variant> arguments);

 private:
  // A call through the dispatch layer; a dispatch error is reported and counted, and gives nothing.
  std::optional<Variant> invoke(const std::string& member, uint16_t flags, std::vector<Variant>& arguments);
  void runStatement(const Statement& statement);
  void runCommand(const Statement& statement);
  void printRows(int32_t cursor);
  void printHelp();
  void reportError(const std::string& member, HRESULT hr, const ExceptionInfo& exception, uint32_t argument,
                   size_t argumentCount, bool put = false);
  void fail(const std::string& message);

  AutomationObject object_;
  std::ostream& out_;
  std::ostream& err_;
  bool echo_;
  int failures_ = 0;
  bool quit_ = false;
  std::optional<Variant> lastResult_;
};

}  // namespace marlix::host
