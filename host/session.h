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

  // Messages name the script and the line (counted by runLine): "script.txt:12: ...".
  void setSource(std::string name) { source_ = std::move(name); }

  // Strict: the run ends at the first call whose result is its member's failure value, after the
  // SeeSQL message that tells why, and at the first dispatch error or line the host cannot read.
  void setStrict(bool strict) { strict_ = strict; }

  // Runs one line; false once .quit was given or a strict run ended.
  bool runLine(const std::string& line);

  // Calls that ended in a dispatch error, and lines the host could not read.
  int failures() const { return failures_; }

  // The exit status of a batch run: 2 when a strict run ended at a failure value, 1 after a
  // failure, else 0.
  int exitStatus() const { return endedAtFailureValue_ ? 2 : failures_ > 0 ? 1 : 0; }

  // The result of the last call a line made; nothing after a dispatch error or a property put.
  const std::optional<Variant>& lastResult() const { return lastResult_; }

  // A method call by name, as a line makes it: the result, or nothing after a dispatch error.
  std::optional<Variant> call(const std::string& member, std::vector<Variant> arguments);

 private:
  // A call through the dispatch layer; a dispatch error is reported and counted, and gives nothing.
  std::optional<Variant> invoke(const std::string& member, uint16_t flags, std::vector<Variant>& arguments);
  void runStatement(const Statement& statement);
  void runPut(const Statement& statement, std::vector<Variant>& arguments);
  void endAtFailureValue(const MemberInfo& member, const Variant& result, const std::vector<Variant>& arguments);
  void runCommand(const Statement& statement);
  void printRows(int32_t cursor);
  void runTransfer(const Statement& statement);
  void printHelp();
  void reportError(const std::string& member, HRESULT hr, const ExceptionInfo& exception, uint32_t argument,
                   size_t argumentCount, bool put = false);
  void fail(const std::string& message);
  void warn(const std::string& message);
  std::string where() const;  // "script.txt:12: " with a source, else nothing

  AutomationObject object_;
  std::ostream& out_;
  std::ostream& err_;
  bool echo_;
  bool strict_ = false;
  std::string source_;
  int lineNumber_ = 0;
  int failures_ = 0;
  bool quit_ = false;
  bool stopped_ = false;  // a strict run ended
  bool endedAtFailureValue_ = false;
  std::optional<Variant> lastResult_;
};

}  // namespace marlix::host
