/*
 * Routes every driver manager and installer function through a wrapper that consults the single
 * active FaultTable through the static pointer current. A test constructs the table, attaches it
 * so an ODBC object's Api points at the shared wrapped table, and then queues failures with
 * failCall or sets hooks. Each wrapped call is counted, then either returns a queued failure code
 * without reaching the driver manager or runs the hook or the real function. Allocation, free and
 * disconnect calls also update the live-handle maps. Constructing a second table while one is
 * active throws.
 */
#include "support/fault_table.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <tuple>

namespace marlix::testing {
namespace {

FaultTable* current = nullptr;

template <Fn F, typename Sig>
struct Wrap;
// The specialisation on the function's pointer type gives run exactly the real parameter list and
// return type.
template <Fn F, typename R, typename... A>
struct Wrap<F, R (*)(A...)> {
  template <typename Real, typename HookOf>
  static R run(Real real, HookOf hookOf, A... args) {
    // An object can outlive the table it was given: without an active table the call goes through.
    if (current == nullptr) return real(args...);
    FaultTable& table = *current;
    const auto& hook = hookOf(table);
    // The call is counted before the failure check, so calls that fail count too.
    table.countCall(F);
    SQLRETURN rc;
    if (table.takeFailure(F, rc)) return static_cast<R>(rc);
    R result = hook ? hook(args...) : real(args...);
    if constexpr (F == Fn::SQLAllocHandle) {
      const auto& [type, parent, handle] = std::tie(args...);
      // The handle is read from the output pointer after the call. A null output pointer is
      // recorded as SQL_NULL_HANDLE, and only a succeeded rc is tracked.
      table.trackAlloc(type, parent, handle != nullptr ? *handle : SQL_NULL_HANDLE, result);
    }
    if constexpr (F == Fn::SQLFreeHandle) table.trackFree(std::get<0>(std::tie(args...)), std::get<1>(std::tie(args...)), result);
    if constexpr (F == Fn::SQLDisconnect) table.trackDisconnect(std::get<0>(std::tie(args...)), result);
    return result;
  }
};

// Each wrapper is a captureless lambda that converts to the real function's pointer type, so it
// fits the corresponding OdbcApi field.
#define MARLIX_FN_WRAPPER(name)                                                                   \
  decltype(&::name) wrapper_##name() {                                                            \
    return [](auto... args) {                                                                     \
      return Wrap<Fn::name, decltype(&::name)>::run(                                              \
          detail::realOdbcApi().name, [](FaultTable& t) -> const auto& { return t.hooks.name; }, args...); \
    };                                                                                            \
  }
MARLIX_DRIVER_MANAGER_FUNCTIONS(MARLIX_FN_WRAPPER)
MARLIX_INSTALLER_FUNCTIONS(MARLIX_FN_WRAPPER)
#undef MARLIX_FN_WRAPPER

}  // namespace

FaultTable::FaultTable() {
  if (current != nullptr) throw std::logic_error("one FaultTable at a time");
  current = this;
}

FaultTable::~FaultTable() { current = nullptr; }

FaultTable& FaultTable::active() { return *current; }

const detail::OdbcApi& FaultTable::table() const {
#define MARLIX_FN_ENTRY(name) wrapper_##name(),
  // Built once per process and shared by every table. The wrappers find the table through current,
  // not through this object.
  static const detail::OdbcApi wrapped{MARLIX_DRIVER_MANAGER_FUNCTIONS(MARLIX_FN_ENTRY)
                                           MARLIX_INSTALLER_FUNCTIONS(MARLIX_FN_ENTRY)};
#undef MARLIX_FN_ENTRY
  return wrapped;
}

std::vector<SQLHANDLE> FaultTable::heldHandles(SQLSMALLINT handleType) const {
  std::vector<SQLHANDLE> handles;
  // Indexes 0 to 4 cover the ODBC handle type values. live_ is a std::array, so a larger type
  // makes at() throw, and a type with no allocations gives an empty vector.
  for (const auto& [handle, parent] : live_.at(handleType)) handles.push_back(handle);
  return handles;
}

void FaultTable::trackAlloc(SQLSMALLINT type, SQLHANDLE parent, SQLHANDLE handle, SQLRETURN rc) {
  if (detail::succeeded(rc) && type >= 0 && type < 5) live_[type][handle] = parent;
}

void FaultTable::trackFree(SQLSMALLINT type, SQLHANDLE handle, SQLRETURN rc) {
  if (detail::succeeded(rc) && type >= 0 && type < 5) live_[type].erase(handle);
}

void FaultTable::trackDisconnect(SQLHDBC connection, SQLRETURN rc) {
  if (!detail::succeeded(rc)) return;
  // Drops every tracked statement whose parent is this connection.
  std::erase_if(live_[SQL_HANDLE_STMT], [&](const auto& entry) { return entry.second == connection; });
}

void FaultTable::failCall(Fn fn, SQLRETURN rc, int nth) {
  Rule& rule = rules_[static_cast<size_t>(fn)];
  rule.rc = rc;
  rule.always = nth == 0;
  // For example, nth 3 sets countdown 2, so the next two calls pass and the third fails.
  rule.countdown = nth == 0 ? 0 : nth - 1;
}

bool FaultTable::takeFailure(Fn fn, SQLRETURN& rc) {
  Rule& rule = rules_[static_cast<size_t>(fn)];
  if (rule.always) {
    rc = rule.rc;
    return true;
  }
  if (rule.countdown < 0) return false;
  // Countdown 0 becomes -1 and this call fails. After that the rule is spent and later calls pass.
  if (rule.countdown-- > 0) return false;
  rc = rule.rc;
  return true;
}

void FaultTable::answerDiagRec(SQLRETURN rc, const std::string& state, SQLINTEGER native,
                               const std::string& message, int textLength) {
  hooks.SQLGetDiagRec = [=](SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR* stateOut, SQLINTEGER* nativeOut,
                            SQLCHAR* messageOut, SQLSMALLINT capacity, SQLSMALLINT* lengthOut) -> SQLRETURN {
    // Copies at most 6 bytes: a five-character state plus its terminator.
    if (!state.empty()) std::memcpy(stateOut, state.c_str(), std::min<size_t>(state.size() + 1, 6));
    *nativeOut = native;
    if (capacity > 0) {
      // The message is truncated to capacity - 1 bytes and terminated. With capacity 0 nothing is
      // written, while the reported length can still be textLength.
      size_t n = std::min<size_t>(message.size(), static_cast<size_t>(capacity - 1));
      std::memcpy(messageOut, message.data(), n);
      messageOut[n] = '\0';
    }
    *lengthOut = static_cast<SQLSMALLINT>(textLength >= 0 ? textLength : static_cast<int>(message.size()));
    return rc;
  };
}

}  // namespace marlix::testing
