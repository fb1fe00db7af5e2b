// A table of driver manager functions that wraps the real one and lets a test make chosen calls
// fail, answer differently, or count. Only for what a real driver cannot be made to do on demand.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "core/instance.h"
#include "odbcapi/odbc_api.h"

namespace marlix::testing {

enum class Fn {
#define MARLIX_FN_ENUM(name) name,
  MARLIX_DRIVER_MANAGER_FUNCTIONS(MARLIX_FN_ENUM) MARLIX_INSTALLER_FUNCTIONS(MARLIX_FN_ENUM)
#undef MARLIX_FN_ENUM
      Count
};

// Replacement behaviours, one optional std::function per function, with its own signature.
struct FaultHooks {
#define MARLIX_FN_HOOK(name) std::function<std::remove_pointer_t<decltype(&::name)>> name;
  MARLIX_DRIVER_MANAGER_FUNCTIONS(MARLIX_FN_HOOK)
  MARLIX_INSTALLER_FUNCTIONS(MARLIX_FN_HOOK)
#undef MARLIX_FN_HOOK
};

class FaultTable {
 public:
  FaultTable();  // becomes the active table (one at a time)
  ~FaultTable();
  FaultTable(const FaultTable&) = delete;
  FaultTable& operator=(const FaultTable&) = delete;

  const detail::OdbcApi& table() const;
  void attach(ODBC& object) const { detail::instanceOf(object).Api = &table(); }

  // The nth call of fn counted from now (1 = the next one) returns rc without reaching the
  // driver manager. nth 0 makes every call from now on fail.
  void failCall(Fn fn, SQLRETURN rc, int nth = 1);
  // Calls of fn reach the driver manager again.
  void stopFailing(Fn fn) { rules_[static_cast<size_t>(fn)] = Rule{}; }
  // Every later call of SQLGetDiagRec answers this one record.
  void answerDiagRec(SQLRETURN rc, const std::string& state, SQLINTEGER native, const std::string& message,
                     int textLength = -1);

  // Calls of fn made through this table so far (failed ones included).
  int calls(Fn fn) const { return calls_[static_cast<size_t>(fn)]; }
  // Handles of a type allocated through this table and not yet freed. A statement counts as freed
  // also when its connection disconnects, since the driver manager frees it then.
  int liveHandles(SQLSMALLINT handleType) const { return static_cast<int>(live_.at(handleType).size()); }
  std::vector<SQLHANDLE> heldHandles(SQLSMALLINT handleType) const;

  FaultHooks hooks;  // set a member to replace the real function

  // Used by the wrappers.
  static FaultTable& active();
  bool takeFailure(Fn fn, SQLRETURN& rc);
  void countCall(Fn fn) { ++calls_[static_cast<size_t>(fn)]; }
  void trackAlloc(SQLSMALLINT type, SQLHANDLE parent, SQLHANDLE handle, SQLRETURN rc);
  void trackFree(SQLSMALLINT type, SQLHANDLE handle, SQLRETURN rc);
  void trackDisconnect(SQLHDBC connection, SQLRETURN rc);

 private:
  struct Rule {
    SQLRETURN rc = SQL_SUCCESS;
    int countdown = -1;  // calls still to pass; -1 no rule
    bool always = false;
  };
  std::array<Rule, static_cast<size_t>(Fn::Count)> rules_{};
  std::array<int, static_cast<size_t>(Fn::Count)> calls_{};
  std::array<std::map<SQLHANDLE, SQLHANDLE>, 5> live_{};  // by handle type: handle -> the handle it came from
};

}  // namespace marlix::testing
