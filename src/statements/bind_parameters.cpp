#include "statements/bind_parameters.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "odbcapi/messages.h"
#include "marlix/date.h"
#include "odbcapi/ansi_text.h"

namespace marlix::detail {
namespace {

constexpr char16_t kMethod[] = u"SetSQL";

// How one value goes to the driver: its C type, its SQL type, the column size and digits it
// announces, and its bytes.
struct Binding {
  SQLSMALLINT cType = SQL_C_CHAR;
  SQLSMALLINT sqlType = SQL_VARCHAR;
  SQLULEN columnSize = 1;
  SQLSMALLINT digits = 0;
  BoundValue value;
};

template <typename T>
Binding fixed(SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT digits, const T& data) {
  Binding b{cType, sqlType, columnSize, digits, {std::string(sizeof data, '\0'), static_cast<SQLLEN>(sizeof data)}};
  std::memcpy(b.value.bytes.data(), &data, sizeof data);
  return b;
}

Binding nullValue() { return {SQL_C_CHAR, SQL_VARCHAR, 1, 0, {std::string(1, '\0'), SQL_NULL_DATA}}; }

Binding sized(SQLSMALLINT cType, SQLSMALLINT shortType, SQLSMALLINT longType, std::string bytes) {
  // Long values go as the long variant of their type, which drivers take without a size limit.
  const SQLULEN size = std::max<size_t>(bytes.size(), 1);
  const SQLLEN length = static_cast<SQLLEN>(bytes.size());
  if (bytes.empty()) bytes.push_back('\0');  // a buffer to point at
  return {cType, size > 4000 ? longType : shortType, size, 0, {std::move(bytes), length}};
}

Binding timestamp(const SqlTimestamp& t) {
  const SQL_TIMESTAMP_STRUCT data{t.year, t.month, t.day, t.hour, t.minute, t.second, t.fraction};
  return fixed(SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, data);
}

// A TIME: its structure, which holds a time of day in whole seconds; a fraction of a second or a
// duration (below zero, beyond 23 hours) goes as plain text, [-]h:mm:ss[.fraction], which the
// server converts (a driver converting it to its time structure on the way would lose both).
Binding time(const SqlTime& t) {
  if (t.fraction == 0 && !t.negative && t.hour < 24)
    return fixed(SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, SQL_TIME_STRUCT{t.hour, t.minute, t.second});
  char text[40];
  int length = std::snprintf(text, sizeof text, "%s%02u:%02u:%02u", t.negative ? "-" : "", unsigned{t.hour},
                             unsigned{t.minute}, unsigned{t.second});
  if (t.fraction != 0) {
    uint32_t fraction = t.fraction % 1000000000;
    int digits = 9;
    while (fraction % 10 == 0) fraction /= 10, --digits;
    length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), ".%0*u", digits, fraction);
  }
  return sized(SQL_C_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR, std::string(text, static_cast<size_t>(length)));
}

Binding of(const Value& value) {
  struct Visitor {
    Binding operator()(Null) const { return nullValue(); }
    Binding operator()(int64_t v) const { return fixed(SQL_C_SBIGINT, SQL_BIGINT, 19, 0, v); }
    // Above the int64_t range, as its decimal text, which the server converts: drivers send an
    // unsigned C integer as a signed one (MariaDB's makes 2^64 - 1 into -1).
    Binding operator()(uint64_t v) const { return sized(SQL_C_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR, std::to_string(v)); }
    Binding operator()(double v) const { return fixed(SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, v); }
    Binding operator()(float v) const { return fixed(SQL_C_FLOAT, SQL_REAL, 7, 0, v); }
    Binding operator()(const String& v) const { return sized(SQL_C_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR, ansi().encode(v)); }
    Binding operator()(const SqlTimestamp& v) const { return timestamp(v); }
    Binding operator()(const SqlDate& v) const {
      return fixed(SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, SQL_DATE_STRUCT{v.year, v.month, v.day});
    }
    Binding operator()(const SqlTime& v) const { return time(v); }
    Binding operator()(const Bytes& v) const {
      return sized(SQL_C_BINARY, SQL_VARBINARY, SQL_LONGVARBINARY, std::string(v.begin(), v.end()));
    }
  };
  return std::visit(Visitor{}, value);
}

// An automation value as it binds; nothing for an Error (a missing argument, no value at all).
std::optional<Binding> of(const Variant& value) {
  struct Visitor {
    std::optional<Binding> operator()(Empty) const { return nullValue(); }
    std::optional<Binding> operator()(Null) const { return nullValue(); }
    std::optional<Binding> operator()(int16_t v) const { return of(Value(int64_t{v})); }
    std::optional<Binding> operator()(int32_t v) const { return of(Value(int64_t{v})); }
    std::optional<Binding> operator()(uint8_t v) const { return of(Value(int64_t{v})); }
    std::optional<Binding> operator()(float v) const { return of(Value(v)); }
    std::optional<Binding> operator()(double v) const { return of(Value(v)); }
    std::optional<Binding> operator()(const String& v) const { return of(Value(v)); }
    std::optional<Binding> operator()(Date v) const {
      const std::optional<DateTime> when = fromDate(v);
      if (!when) return std::nullopt;
      return timestamp(SqlTimestamp{static_cast<int16_t>(when->year), static_cast<uint16_t>(when->month),
                                    static_cast<uint16_t>(when->day), static_cast<uint16_t>(when->hour),
                                    static_cast<uint16_t>(when->minute), static_cast<uint16_t>(when->second), 0});
    }
    std::optional<Binding> operator()(Error) const { return std::nullopt; }
  };
  return std::visit(Visitor{}, value);
}

std::optional<Binding> bindingAt(const Parameters& values, size_t index) {
  if (const auto* rich = std::get_if<std::span<const Value>>(&values)) return of((*rich)[index]);
  return of(std::get<std::span<const Variant>>(values)[index]);
}

}  // namespace

size_t parameterCount(const Parameters& values) {
  return std::visit([](const auto& span) { return span.size(); }, values);
}

bool bindParameters(Instance& state, CursorSlot& slot, const Parameters& values, std::vector<BoundValue>& bound) {
  const size_t given = parameterCount(values);
  SQLSMALLINT markers = 0;
  if (state.failed(state.Api->SQLNumParams(slot.Handle, &markers), slot, kStatement, kMethod)) return false;
  if (static_cast<size_t>(markers) != given) {
    slot.report(SlotStatus::parameterCount(static_cast<size_t>(markers), given, kMethod));
    return false;
  }
  bound.clear();
  bound.reserve(given);  // the driver keeps pointers into it: no reallocation after a bind
  for (size_t i = 0; i < given; ++i) {
    std::optional<Binding> binding = bindingAt(values, i);
    if (!binding) {
      slot.report(SlotStatus::parameterKind(i + 1, kMethod));
      return false;
    }
    BoundValue& value = bound.emplace_back(std::move(binding->value));
    if (state.failed(state.Api->SQLBindParameter(slot.Handle, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                                 binding->cType, binding->sqlType, binding->columnSize, binding->digits,
                                                 value.bytes.data(), static_cast<SQLLEN>(value.bytes.size()),
                                                 &value.indicator),
                     slot, kStatement, kMethod))
      return false;
  }
  return true;
}

}  // namespace marlix::detail
