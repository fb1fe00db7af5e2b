// Every ODBC call of the client scenarios made to fail in turn, with each failing answer the call
// can give, and every diagnostics read that such a failure leads to made to fail as well. After
// each run: no member let an exception escape; the member that made the call answered its failure
// value with its report in its slot, or, where the member absorbs that failure, the run went on as
// without it; the disconnected object holds no handle but one whose own release was refused; what
// was committed is there and nothing else; and the object connects and queries again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/instance.h"
#include "odbcapi/messages.h"
#include "support/data_sources.h"
#include "support/fault_table.h"
#include "support/sessions.h"

using namespace marlix;
using namespace marlix::testing;
namespace messages = marlix::detail::messages;

namespace {

constexpr size_t kFunctions = static_cast<size_t>(Fn::Count);
using CallCounts = std::array<int, kFunctions>;

const char* nameOf(Fn fn) {
  static const char* const names[] = {
#define MARLIX_FN_NAME(name) #name,
      MARLIX_DRIVER_MANAGER_FUNCTIONS(MARLIX_FN_NAME) MARLIX_INSTALLER_FUNCTIONS(MARLIX_FN_NAME)
#undef MARLIX_FN_NAME
  };
  return names[static_cast<size_t>(fn)];
}

constexpr SQLRETURN kRefused = 0;  // the installer's FALSE

std::string answerName(SQLRETURN rc) {
  switch (rc) {
    case SQL_ERROR: return "SQL_ERROR";
    case SQL_INVALID_HANDLE: return "SQL_INVALID_HANDLE";
    case SQL_NO_DATA: return "SQL_NO_DATA";
    case kRefused: return "FALSE";
    default: return std::to_string(rc);
  }
}

CallCounts countsOf(const FaultTable& faults) {
  CallCounts counts{};
  for (size_t fn = 0; fn < kFunctions; ++fn) counts[fn] = faults.calls(static_cast<Fn>(fn));
  return counts;
}

// The failing answers a call can give: SQL_ERROR always, SQL_INVALID_HANDLE when it takes a handle
// (allocating an environment takes none), SQL_NO_DATA where ODBC lets it answer that; the
// installer's request answers FALSE.
std::vector<SQLRETURN> failingAnswers(Fn fn, SQLSMALLINT allocatedType) {
  switch (fn) {
    case Fn::SQLConfigDataSource: return {kRefused};
    case Fn::SQLAllocHandle:
      if (allocatedType == SQL_HANDLE_ENV) return {SQL_ERROR};
      return {SQL_ERROR, SQL_INVALID_HANDLE};
    case Fn::SQLGetConnectAttr:
    case Fn::SQLExecute:
    case Fn::SQLFetch:
    case Fn::SQLGetData:
    case Fn::SQLDataSources:
    case Fn::SQLGetDiagRec: return {SQL_ERROR, SQL_INVALID_HANDLE, SQL_NO_DATA};
    default: return {SQL_ERROR, SQL_INVALID_HANDLE};
  }
}

struct Injection {
  Fn fn;
  int nth;
  SQLRETURN rc;
};

std::string describe(const std::vector<Injection>& injections) {
  std::string text;
  for (const Injection& i : injections)
    text += (text.empty() ? "" : " and ") + std::string(nameOf(i.fn)) + " #" + std::to_string(i.nth) + " answering " +
            answerName(i.rc);
  return text.empty() ? "no failure" : text;
}

// One member call of a scenario and what the object showed after it.
struct Step {
  std::string member;
  std::string label;  // the scenario's name for the step, where its data check needs it
  int32_t slot = -1;  // the slot the member reports into
  Variant result;
  String text;          // SetSQL's statement
  int32_t item = 0;     // GetSQL's column
  String name, driver;  // EnumDSN's outputs
  CallCounts before{}, after{};
  std::array<SlotStatus, 6> status;  // every slot after the call
  std::array<int32_t, 6> inUse{};
  bool escaped = false;  // an exception left the member

  bool made(Fn fn, int nth) const {
    const size_t i = static_cast<size_t>(fn);
    return before[i] < nth && nth <= after[i];
  }
};

std::ostream& operator<<(std::ostream& out, const Step& step) { return out << step.member << " " << step.label; }

const Variant kEmpty = Empty{};
const Variant kMinusOne = int16_t{-1};
// The report of a failed call that never reached the driver manager: it holds no record for it.
SlotStatus noRecord(const String& member) { return {0, u"ZadorizadEDAZ:" + member, u"00000", u""}; }

// A database the connection scenarios run on, with the table they use.
struct Database {
  const char* name;
  String dsn;
  bool login;  // with the test cluster's user and password
  String driver;
  bool secondFailures;  // also fails each diagnostics read of each failing run
};

constexpr char16_t kTable[] = u"fault_sweep_items";
const String kQuery = u"SELECT id, name, amount FROM " + String(kTable) + u" ORDER BY id";

// Runs a scenario's member calls on one object, recording each.
class Script {
 public:
  Script(const FaultTable& faults, ODBC& db, const Database& database) : faults_(faults), db_(db), database_(database) {}

  int16_t connect() {
    return numberOf(record("Connect", 0, [&] {
      return Variant(database_.login ? connectPostgres(db_, database_.dsn) : db_.Connect(database_.dsn));
    }));
  }
  Variant disconnect() { return record("Disconnect", 0, [&] { return db_.Disconnect(); }); }
  int16_t setSQL(int32_t cursor, const String& text, const std::string& label = "") {
    const int16_t result = numberOf(record("SetSQL", cursor, [&] { return Variant(db_.SetSQL(cursor, text)); }, label));
    steps_.back().text = text;
    return result;
  }
  int16_t fetSQL(int32_t cursor) {
    return numberOf(record("FetSQL", cursor, [&] { return Variant(db_.FetSQL(cursor)); }));
  }
  Variant getSQL(int32_t cursor, int32_t column) {
    const Variant result = record("GetSQL", cursor, [&] { return db_.GetSQL(cursor, column); });
    steps_.back().item = column;
    return result;
  }
  int32_t enumDSN() {
    String name = u"unchanged", driver = u"unchanged";
    const Variant result = record("EnumDSN", 0, [&] { return Variant(db_.EnumDSN(name, driver)); });
    steps_.back().name = name;
    steps_.back().driver = driver;
    return std::get<int32_t>(result);
  }
  int32_t addDSN(const String& name, const std::string& label) {
    return std::get<int32_t>(record("AddDSN", 0, [&] {
      return Variant(db_.AddDSN(name, u"sweep", u"", u"sweep.db", database_.driver, u"", u""));
    }, label));
  }
  int32_t delDSN(const String& name, const std::string& label) {
    return std::get<int32_t>(record("DelDSN", 0, [&] { return Variant(db_.DelDSN(name, database_.driver)); }, label));
  }

  // The scenario's walk: every column of every row, until FetSQL answers -1 (bounded).
  void walk(int32_t cursor) {
    for (int row = 0; row < 10; ++row) {
      for (int32_t column = 1; column <= 3; ++column) getSQL(cursor, column);
      if (fetSQL(cursor) != 0) break;
    }
  }

  std::vector<Step>& steps() { return steps_; }

 private:
  static int16_t numberOf(const Variant& v) { return std::holds_alternative<int16_t>(v) ? std::get<int16_t>(v) : 0; }

  template <typename Call>
  Variant record(const char* member, int32_t slot, Call&& call, const std::string& label = "") {
    Step step;
    step.member = member;
    step.label = label;
    step.slot = slot;
    step.before = countsOf(faults_);
    try {
      step.result = call();
    } catch (...) {
      step.escaped = true;
    }
    step.after = countsOf(faults_);
    for (int32_t i = 0; i < 6; ++i) {
      step.status[i] = statusOf(db_, i);
      step.inUse[i] = detail::instanceOf(db_).Cursors[i].InUse;
    }
    steps_.push_back(step);
    return steps_.back().result;
  }

  const FaultTable& faults_;
  ODBC& db_;
  const Database& database_;
  std::vector<Step> steps_;
};

const Step* labelled(const std::vector<Step>& steps, const std::string& label) {
  for (const Step& step : steps)
    if (step.label == label) return &step;
  return nullptr;
}

// What a run left to look at besides its steps.
struct Run {
  std::vector<Step> steps;
  CallCounts calls{};
  std::vector<SQLSMALLINT> allocatedTypes, freedTypes;  // by call: the type of each allocation and release
  std::vector<SQLUSMALLINT> readColumns;                // by call: the column each SQLGetData read
  String dataSource;                                    // the data source the scenario added, if any
};

class FaultSweep;

struct Scenario {
  const char* name;
  bool connects;
  std::function<void(Script&, Run&)> run;
  // Checks the data after a run (the checker object is connected).
  std::function<void(const Run&, FaultSweep&)> verify;
};

// The value a column's kind has when its read fails: what the component hands out for NULL.
Variant zeroOf(const Variant& value) {
  if (std::holds_alternative<int32_t>(value)) return int32_t{0};
  if (std::holds_alternative<double>(value)) return 0.0;
  if (std::holds_alternative<String>(value)) return String();
  return Empty{};
}

// A failed call as a member's contract sees it: the run without the failure and the one with it,
// the step that made the failing call, the step before it and the member's slot after it.
struct FailedCall {
  const Run& clean;
  const Run& failed;
  size_t index;  // of the step, in both runs
  Injection injection;
  SQLSMALLINT handleType;  // what the failing call allocated or freed
  const Step& step;
  const Step& before;
  const SlotStatus& slot;
  String member;

  Fn fn() const { return injection.fn; }
  SQLRETURN rc() const { return injection.rc; }

  // Failures the member absorbs: the run goes on as without them, except for the one value.
  void expectAsClean(std::optional<size_t> changed, const Variant& value) const {
    ASSERT_EQ(failed.steps.size(), clean.steps.size());
    for (size_t i = 0; i < clean.steps.size(); ++i) {
      EXPECT_EQ(failed.steps[i].result, i == changed ? value : clean.steps[i].result) << i << " " << failed.steps[i];
      EXPECT_EQ(failed.steps[i].status, clean.steps[i].status) << i << " " << failed.steps[i];
    }
  }
};

void connectContract(const FailedCall& call) {
  const int16_t result = std::get<int16_t>(call.step.result);
  if (call.fn() == Fn::SQLGetInfo) {
    EXPECT_TRUE(result <= -2 && result >= -7) << result;
  } else {
    EXPECT_EQ(result, -1);
  }
  EXPECT_EQ(call.step.inUse[0], 0);
  if (call.fn() == Fn::SQLAllocHandle && call.handleType == SQL_HANDLE_ENV) {
    EXPECT_EQ(call.slot, (SlotStatus{-1, u"ZadorizadEDAZ:Connect", u"", messages::kNoEnvironment}));
  } else {
    EXPECT_EQ(call.slot, noRecord(call.member));
  }
}

// How many open cursors a SetSQL releases before it runs: every one for a commit or rollback,
// else its own.
int releasesBy(const Step& step, const Step& before) {
  const String keyword = step.text.substr(0, 6);
  if (keyword == u"COMMIT" || keyword == u"ROLLBA")
    return static_cast<int>(std::count(before.inUse.begin() + 1, before.inUse.end(), 1));
  return before.inUse[static_cast<size_t>(step.slot)];
}

void setSQLContract(const FailedCall& call) {
  const Step& step = call.step;
  if (call.fn() == Fn::SQLGetConnectAttr) {
    // A driver that cannot tell whether the connection is alive counts it as alive.
    call.expectAsClean(std::nullopt, kEmpty);
  } else if (call.fn() == Fn::SQLFetch && call.rc() == SQL_NO_DATA) {
    EXPECT_EQ(step.result, Variant(int16_t{0}));
    EXPECT_EQ(call.slot, (SlotStatus{100, u"ZadorizadEDAZ", call.before.status[step.slot].state, messages::kNoRows}));
    EXPECT_EQ(step.inUse[step.slot], 1);
  } else if (call.fn() == Fn::SQLFreeHandle &&
             call.injection.nth - step.before[static_cast<size_t>(call.fn())] <= releasesBy(step, call.before)) {
    // An open cursor that could not be released stays open as it was, with the report, and the
    // call ends there.
    EXPECT_EQ(step.result, kMinusOne);
    bool keptOpen = false;
    for (int32_t cursor = 1; cursor <= 5; ++cursor)
      keptOpen |=
          call.before.inUse[cursor] == 1 && step.inUse[cursor] == 1 && step.status[cursor] == noRecord(call.member);
    EXPECT_TRUE(keptOpen);
  } else {
    EXPECT_EQ(step.result, kMinusOne);
    EXPECT_EQ(call.slot, noRecord(call.member));
    EXPECT_EQ(step.inUse[step.slot], 0);
  }
}

void fetSQLContract(const FailedCall& call) {
  EXPECT_EQ(call.step.result, kMinusOne);
  if (call.rc() == SQL_NO_DATA) {
    EXPECT_EQ(call.slot,
              (SlotStatus{100, u"ZadorizadEDAZ", call.before.status[call.step.slot].state, messages::kNoFurtherRow}));
  } else {
    EXPECT_EQ(call.slot, noRecord(call.member));
    EXPECT_EQ(call.step.inUse[call.step.slot], 1) << "a driver error is not the end of the rows";
  }
}

// The first GetSQL on a row reads every column; the column whose read failed answers what it would
// for NULL, and nothing else changes (GetSQL records nothing).
void getSQLContract(const FailedCall& call) {
  ASSERT_EQ(call.fn(), Fn::SQLGetData);
  const std::vector<Step>& clean = call.clean.steps;
  const int32_t column = call.clean.readColumns.at(static_cast<size_t>(call.injection.nth - 1));
  std::optional<size_t> changed;
  for (size_t i = call.index; i < clean.size() && clean[i].member == "GetSQL" && !changed; ++i)
    if (clean[i].item == column) changed = i;
  call.expectAsClean(changed, changed ? zeroOf(clean[*changed].result) : kEmpty);
}

void disconnectContract(const FailedCall& call) {
  const Step& step = call.step;
  EXPECT_EQ(step.inUse[0], 0);
  if (call.fn() == Fn::SQLFreeHandle && call.handleType == SQL_HANDLE_STMT) {
    // The cursor keeps the report of its release; the disconnection goes on.
    bool reported = false;
    for (int32_t cursor = 1; cursor <= 5; ++cursor) reported |= step.status[cursor] == noRecord(call.member);
    EXPECT_TRUE(reported);
    EXPECT_TRUE(step.result == kEmpty || step.result == kMinusOne);
    if (step.result == kMinusOne) {
      EXPECT_EQ(call.slot.source, u"ZadorizadEDAZ:Disconnect");
    }
  } else {
    // The report of the failed step, or of the driver's refusal to disconnect that followed
    // (SQLite keeps a transaction open when the rollback failed).
    EXPECT_EQ(step.result, kMinusOne);
    EXPECT_EQ(call.slot.source, u"ZadorizadEDAZ:Disconnect");
    if (call.slot.state != u"25000") {
      EXPECT_EQ(call.slot, noRecord(call.member));
    }
  }
}

void enumDSNContract(const FailedCall& call) {
  const Step& step = call.step;
  const SlotStatus untouched{};
  if (call.fn() == Fn::SQLAllocHandle) {
    EXPECT_EQ(step.result, Variant(int32_t{-1}));
    EXPECT_EQ(step.status[0], (SlotStatus{-1, u"ZadorizadEDAZ:EnumDSN", u"", messages::kNoEnvironment}));
    return;
  }
  if (call.fn() == Fn::SQLSetEnvAttr || (call.fn() == Fn::SQLFreeHandle && call.handleType == SQL_HANDLE_ENV)) {
    EXPECT_EQ(step.result, Variant(int32_t{-1}));
    EXPECT_EQ(step.status[0], noRecord(u"EnumDSN"));
    return;
  }
  // The pass's requests: the first request's own failure leaves no trace; a later one ends the
  // list early, a failing one with one empty entry of its own (SQL_NO_DATA without).
  ASSERT_EQ(call.fn(), Fn::SQLDataSources);
  EXPECT_EQ(step.status[0], untouched);
  const int nth = call.injection.nth;
  if (nth == 1 && call.rc() != SQL_NO_DATA) {
    EXPECT_EQ(step.result, Variant(int32_t{-1}));
    EXPECT_EQ(step.name, u"unchanged");
    return;
  }
  std::vector<std::pair<String, String>> handedOut;  // in the order the driver manager gave them
  for (const Step& s : call.failed.steps) handedOut.emplace_back(s.name, s.driver);
  std::reverse(handedOut.begin(), handedOut.end());
  if (nth == 1) {
    // An SQL_NO_DATA of the first request is the pass's first entry, with empty texts; the
    // requests after it go on as the driver manager answers them.
    ASSERT_FALSE(handedOut.empty());
    EXPECT_TRUE(handedOut.front() == std::make_pair(String(), String()));
  } else {
    std::vector<std::pair<String, String>> expected;
    for (const Step& s : call.clean.steps) expected.emplace_back(s.name, s.driver);
    std::reverse(expected.begin(), expected.end());
    expected.resize(std::min(expected.size(), static_cast<size_t>(nth - 1)));
    if (call.rc() != SQL_NO_DATA) expected.emplace_back();
    EXPECT_TRUE(handedOut == expected);
  }
  EXPECT_EQ(call.failed.steps.back().result, Variant(int32_t{0}));
}

void installerContract(const FailedCall& call) {
  EXPECT_EQ(call.step.result, Variant(int32_t{0})) << "refused";
  EXPECT_EQ(call.slot, call.before.status[0]) << "records nothing";
}

// Each member's contract for a call of its that failed, with what it says in a line.
struct MemberContract {
  const char* member;
  const char* says;
  void (*check)(const FailedCall&);
};

const MemberContract kContracts[] = {
    {"Connect", "-1 (-2 to -7 after the cursor behaviours), not connected, the report in slot 0", connectContract},
    {"SetSQL",
     "-1, the cursor closed keeping the report; a cursor it could not release stays open; SQL_NO_DATA at the first "
     "row is an empty result; a connection that cannot tell whether it lives counts as alive",
     setSQLContract},
    {"FetSQL", "-1: status 100 at the end of the rows, else the report with the cursor open", fetSQLContract},
    {"GetSQL", "the column whose read failed answers as NULL, nothing else changes", getSQLContract},
    {"Disconnect", "not connected; -1 with the report, or a cursor keeps the report of its release",
     disconnectContract},
    {"EnumDSN", "-1 with the environment's report, or a list cut at the failing request", enumDSNContract},
    {"AddDSN", "0 (refused), nothing recorded", installerContract},
    {"DelDSN", "0 (refused), nothing recorded", installerContract},
};


class FaultSweep {
 public:
  explicit FaultSweep(const Database& database) : database_(database) {
    nameSetupLibrary();
    const int16_t connected = database.login ? connectPostgres(checker_, database.dsn) : checker_.Connect(database.dsn);
    if (connected != 0) throw std::runtime_error("the checker did not connect");
    checker_.SetSQL(1, u"DROP TABLE IF EXISTS " + String(kTable));
    expectDone(checker_.SetSQL(1, u"CREATE TABLE " + String(kTable) + u" (id INTEGER, name VARCHAR(20), amount FLOAT)"));
    expectDone(checker_.SetSQL(1, u"COMMIT"));
  }
  ~FaultSweep() {
    checker_.SetSQL(1, u"DROP TABLE " + String(kTable));
    checker_.SetSQL(1, u"COMMIT");
    checker_.Disconnect();
  }

  // Counts a scenario's calls, then runs it once per call and failing answer, and once more for
  // each diagnostics read that such a run made, failing too.
  void sweep(const Scenario& scenario) {
    SCOPED_TRACE(scenario.name);
    const Run clean = run(scenario, {}, {});
    for (const Step& step : clean.steps) {
      ASSERT_FALSE(step.escaped) << step;
    }
    ++scenarios_;
    int runs = 1, injected = 0;
    for (size_t f = 0; f < kFunctions; ++f) {
      const Fn fn = static_cast<Fn>(f);
      for (int nth = 1; nth <= clean.calls[f]; ++nth) {
        const SQLSMALLINT handleType = fn == Fn::SQLAllocHandle  ? clean.allocatedTypes.at(nth - 1)
                                       : fn == Fn::SQLFreeHandle ? clean.freedTypes.at(nth - 1)
                                                                 : SQLSMALLINT{0};
        for (SQLRETURN rc : failingAnswers(fn, handleType)) {
          const Injection primary{fn, nth, rc};
          SCOPED_TRACE(describe({primary}));
          const Held held = heldAfter(primary, handleType);
          const Run failed = run(scenario, {primary}, held);
          ++runs;
          ++injected;
          expectContract(scenario, clean, failed, primary, handleType);
          if (fn == Fn::SQLGetDiagRec || !database_.secondFailures) continue;
          for (int k = 1; k <= failed.calls[static_cast<size_t>(Fn::SQLGetDiagRec)]; ++k) {
            for (SQLRETURN diagRc : failingAnswers(Fn::SQLGetDiagRec, 0)) {
              const Injection secondary{Fn::SQLGetDiagRec, k, diagRc};
              SCOPED_TRACE(describe({secondary}));
              const Run twice = run(scenario, {primary, secondary}, held);
              ++runs;
              injected += 2;
              ++secondRuns_;
              expectSameOutcome(failed, twice);
            }
          }
        }
      }
    }
    runs_ += runs;
    injected_ += injected;
    std::cout << "[  SWEEP   ] " << database_.name << ", " << scenario.name << ": " << runs << " runs, " << injected
              << " injected failures\n";
  }

  void summary() const {
    std::cout << "[  SWEEP   ] " << database_.name << ": " << scenarios_ << " scenarios, " << runs_ << " runs ("
              << scenarios_ << " counting, " << runs_ - scenarios_ - secondRuns_ << " with one failure, " << secondRuns_
              << " with a diagnostics read failing too), " << injected_ << " injected failures\n";
  }

  // The checker's view of the table (its read ends with a rollback, so that SQLite's read lock
  // does not outlive it).
  String value(const String& query) {
    const String v = scalar(checker_, query);
    expectDone(checker_.SetSQL(5, u"ROLLBACK"));
    return v;
  }
  int rows(const String& where) {
    return std::stoi(u8(value(u"SELECT count(*) FROM " + String(kTable) + u" WHERE " + where)));
  }

 private:
  using Held = std::array<int, 5>;  // handles by type that stay allocated after the run

  static void expectDone(int16_t result) { EXPECT_EQ(result, 0); }

  // Only a handle whose own release was refused stays: a connection handle keeps its environment
  // (the driver manager refuses to free an environment that still has one).
  static Held heldAfter(const Injection& injection, SQLSMALLINT handleType) {
    Held held{};
    if (injection.fn != Fn::SQLFreeHandle) return held;
    if (handleType == SQL_HANDLE_DBC) held[SQL_HANDLE_DBC] = held[SQL_HANDLE_ENV] = 1;
    if (handleType == SQL_HANDLE_ENV) held[SQL_HANDLE_ENV] = 1;
    return held;
  }

  void resetData() {
    checker_.SetSQL(1, u"DELETE FROM " + String(kTable));  // -1 when the table is empty
    expectDone(checker_.SetSQL(1, u"INSERT INTO " + String(kTable) +
                                      u" VALUES (1, 'one', 1.25), (2, 'two', 2.5), (3, 'three', 3.75)"));
    expectDone(checker_.SetSQL(1, u"COMMIT"));
  }

  Run run(const Scenario& scenario, const std::vector<Injection>& injections, const Held& held) {
    if (scenario.connects) resetData();
    Run result;
    {
      WatchedObject watched;
      auto& [faults, db, log] = watched;
      // The handle type of each allocation and release, and the column of each read, by call.
      faults.hooks.SQLAllocHandle = [&](SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
        result.allocatedTypes.push_back(type);
        return detail::realOdbcApi().SQLAllocHandle(type, input, output);
      };
      faults.hooks.SQLFreeHandle = [&](SQLSMALLINT type, SQLHANDLE handle) {
        result.freedTypes.push_back(type);
        return detail::realOdbcApi().SQLFreeHandle(type, handle);
      };
      faults.hooks.SQLGetData = [&](SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target,
                                    SQLLEN length, SQLLEN* indicator) {
        result.readColumns.push_back(column);
        return detail::realOdbcApi().SQLGetData(statement, column, type, target, length, indicator);
      };
      for (const Injection& injection : injections) faults.failCall(injection.fn, injection.rc, injection.nth);

      Script script(faults, db, database_);
      scenario.run(script, result);
      result.steps = std::move(script.steps());
      result.calls = countsOf(faults);
      for (const Injection& injection : injections) faults.stopFailing(injection.fn);
      faults.hooks = {};

      for (const Step& step : result.steps) EXPECT_FALSE(step.escaped) << step << " let an exception escape";
      const detail::Instance& state = detail::instanceOf(db);
      if (scenario.connects) {
        EXPECT_FALSE(state.connected()) << "Disconnect ends the connection";
        for (int32_t cursor = 1; cursor <= 5; ++cursor) EXPECT_EQ(state.Cursors[cursor].InUse, 0) << cursor;
      }
      for (SQLSMALLINT type : {SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT})
        EXPECT_EQ(faults.liveHandles(type), held[type]) << "handles of type " << type;
      // What the refused releases kept, freed here, the connections first.
      for (SQLSMALLINT type : {SQL_HANDLE_STMT, SQL_HANDLE_DBC, SQL_HANDLE_ENV})
        for (SQLHANDLE handle : faults.heldHandles(type)) faults.table().SQLFreeHandle(type, handle);

      if (scenario.verify) scenario.verify(result, *this);
      expectConnectsAgain(faults, db);
    }
    return result;
  }

  // The same object connects, queries and disconnects, leaving no handle.
  void expectConnectsAgain(const FaultTable& faults, ODBC& db) {
    const int16_t connected = database_.login ? connectPostgres(db, database_.dsn) : db.Connect(database_.dsn);
    ASSERT_EQ(connected, 0) << statusOf(db, 0);
    EXPECT_EQ(db.SetSQL(2, u"SELECT name FROM " + String(kTable) + u" WHERE id = 1"), 0) << statusOf(db, 2);
    EXPECT_EQ(db.GetSQL(2, 1), Variant(String(u"one")));
    EXPECT_EQ(db.Disconnect(), kEmpty) << statusOf(db, 0);
    for (SQLSMALLINT type : {SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT}) EXPECT_EQ(faults.liveHandles(type), 0);
  }

  // The member that made the failing call answers as its contract (kContracts) says.
  void expectContract(const Scenario& scenario, const Run& clean, const Run& failed, const Injection& injection,
                      SQLSMALLINT handleType) {
    const auto at = std::find_if(clean.steps.begin(), clean.steps.end(),
                                 [&](const Step& s) { return s.made(injection.fn, injection.nth); });
    ASSERT_NE(at, clean.steps.end());
    const size_t index = static_cast<size_t>(at - clean.steps.begin());
    ASSERT_GT(failed.steps.size(), index);
    for (size_t i = 0; i < index; ++i) ASSERT_EQ(failed.steps[i].result, clean.steps[i].result) << "before the failure";
    const Step& step = failed.steps[index];
    const Step none{};
    const Step& before = index > 0 ? failed.steps[index - 1] : none;
    SCOPED_TRACE(step.member);
    const auto contract = std::find_if(std::begin(kContracts), std::end(kContracts),
                                       [&](const MemberContract& c) { return step.member == c.member; });
    if (contract == std::end(kContracts)) {
      ADD_FAILURE() << "no contract for " << step.member << " in " << scenario.name;
      return;
    }
    SCOPED_TRACE(contract->says);
    contract->check(FailedCall{clean, failed, index, injection, handleType, step, before,
                               step.status[static_cast<size_t>(step.slot)], u16(step.member)});
  }

  // A second failure in the reading of diagnostics changes nothing but the report.
  static void expectSameOutcome(const Run& once, const Run& twice) {
    ASSERT_EQ(twice.steps.size(), once.steps.size());
    for (size_t i = 0; i < once.steps.size(); ++i) {
      EXPECT_EQ(twice.steps[i].result, once.steps[i].result) << i << " " << once.steps[i];
      EXPECT_EQ(twice.steps[i].inUse, once.steps[i].inUse) << i << " " << once.steps[i];
    }
  }

  const Database& database_;
  ODBC checker_;
  int scenarios_ = 0, runs_ = 0, injected_ = 0, secondRuns_ = 0;
};

std::vector<Scenario> connectionScenarios() {
  const String table = kTable;
  return {
      {"connect", true, [](Script& s, Run&) { s.connect(); s.disconnect(); }, nullptr},
      {"query walked to the end", true,
       [](Script& s, Run&) {
         s.connect();
         s.setSQL(1, kQuery);
         s.walk(1);
         s.disconnect();
       },
       nullptr},
      {"insert and commit", true,
       [table](Script& s, Run&) {
         s.connect();
         s.setSQL(1, u"INSERT INTO " + table + u" VALUES (10, 'ten', 10.5)", "insert");
         s.setSQL(2, kQuery);  // a cursor that the commit releases
         s.setSQL(1, u"COMMIT", "commit");
         s.disconnect();
       },
       [](const Run& run, FaultSweep& sweep) {
         // A statement whose handle could not be freed after it ran answers -1 although it ran:
         // its row may be committed then.
         const bool inserted = labelled(run.steps, "insert")->result == Variant(int16_t{0});
         const bool committed = labelled(run.steps, "commit")->result == Variant(int16_t{0});
         const int rows = sweep.rows(u"id = 10");
         if (!committed) {
           EXPECT_EQ(rows, 0) << "nothing is committed when the commit failed";
         }
         if (inserted && committed) {
           EXPECT_EQ(rows, 1) << "committed";
         }
       }},
      {"rollback", true,
       [table](Script& s, Run&) {
         s.connect();
         s.setSQL(1, u"INSERT INTO " + table + u" VALUES (20, 'twenty', 20.5)");
         s.setSQL(1, u"ROLLBACK");
         s.disconnect();
       },
       [](const Run&, FaultSweep& sweep) { EXPECT_EQ(sweep.rows(u"id = 20"), 0); }},
      {"other statement", true,
       [table](Script& s, Run&) {
         s.connect();
         s.setSQL(1, u"UPDATE " + table + u" SET amount = amount + 1 WHERE id = 1");
         s.disconnect();
       },
       [](const Run&, FaultSweep& sweep) { EXPECT_EQ(sweep.rows(u"amount = 1.25"), 1) << "never committed"; }},
      {"statement on an open cursor", true,
       [](Script& s, Run&) {
         s.connect();
         s.setSQL(1, kQuery);
         s.setSQL(1, kQuery);
         s.getSQL(1, 2);
         s.disconnect();
       },
       nullptr},
      {"disconnect with cursors open", true,
       [](Script& s, Run&) {
         s.connect();
         s.setSQL(1, kQuery);
         s.setSQL(2, kQuery);
         s.fetSQL(2);
         s.disconnect();
       },
       nullptr},
  };
}

std::vector<Scenario> dataSourceScenarios() {
  return {
      {"data sources enumerated", false,
       [](Script& s, Run&) {
         for (int call = 0; call < 100; ++call)
           if (s.enumDSN() <= 0) break;
       },
       nullptr},
      {"data source added and deleted", false,
       [](Script& s, Run& run) {
         run.dataSource = u16(freshDataSourceName("sweep"));
         s.addDSN(run.dataSource, "add");
         s.delDSN(run.dataSource, "delete");
       },
       [](const Run& run, FaultSweep&) {
         const bool added = labelled(run.steps, "add")->result == Variant(int32_t{1});
         const bool deleted = labelled(run.steps, "delete")->result == Variant(int32_t{1});
         const bool listed = readIni(userDataSourceFile()).contains(u8(run.dataSource));
         EXPECT_EQ(listed, added && !deleted);
         if (listed) {
           ODBC cleaner;
           EXPECT_EQ(cleaner.DelDSN(run.dataSource, u"SQLite3"), 1);
         }
       }},
  };
}

TEST(FaultSweepTest, EveryCallOfEveryScenarioFailingOnSqlite) {
  freshSqliteDatabase();
  const Database sqlite{"SQLite", kSqliteDsn, false, u"SQLite3", true};
  FaultSweep sweep(sqlite);
  for (const Scenario& scenario : connectionScenarios()) sweep.sweep(scenario);
  for (const Scenario& scenario : dataSourceScenarios()) sweep.sweep(scenario);
  sweep.summary();
}

TEST(FaultSweepTest, EveryCallOfEveryConnectionScenarioFailingOnPostgres) {
  MARLIX_REQUIRE_POSTGRES();
  // The reading of diagnostics is the component's own and fails alike on every driver: its
  // failures are swept on SQLite alone, which is fast.
  const Database postgres{"PostgreSQL", kPostgresDsn, true, u"PostgreSQL ANSI", false};
  FaultSweep sweep(postgres);
  for (const Scenario& scenario : connectionScenarios()) sweep.sweep(scenario);
  sweep.summary();
}

}  // namespace
