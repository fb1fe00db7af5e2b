/*
 * Turns each given value into a Binding and binds it, in order, to the markers of a prepared
 * statement. A Binding is a parameter type plus its own bytes and length indicator. bindParameters
 * first checks through SQLNumParams that the number of markers equals the number of values. It
 * then converts each value through the Value or Variant visitor and calls SQLBindParameter with
 * pointers into the caller's `bound` vector, which must not reallocate while the driver holds
 * them. The first failure is reported in the slot and ends the binding.
 */
#include "statements/bind_parameters.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "odbcapi/messages.h"
#include "marlix/date.h"
#include "odbcapi/ansi_text.h"
#include "statements/parameter_types.h"

namespace marlix::detail {
namespace {

constexpr char16_t kMethod[] = u"SetSQL";

// How one value goes to the driver: its types and sizes, and its bytes.
struct Binding {
  ParameterType type = kNullParameter;
  BoundValue value;
};

template <typename T>
Binding fixed(const ParameterType& type, const T& data) {
  // The value is copied byte for byte into a string of exactly sizeof data bytes, and the
  // indicator is that size: 8 for an int64_t.
  Binding b{type, {std::string(sizeof data, '\0'), static_cast<SQLLEN>(sizeof data)}};
  std::memcpy(b.value.bytes.data(), &data, sizeof data);
  return b;
}

// The one byte gives the driver a pointer to a real buffer; the SQL_NULL_DATA indicator tells it
// not to read the contents.
Binding nullValue() { return {kNullParameter, {std::string(1, '\0'), SQL_NULL_DATA}}; }

Binding sized(bool binary, std::string bytes) {
  const ParameterType type = sizedParameter(binary, bytes.size());
  // The length is taken before the filler byte below, so an empty text binds with indicator 0
  // while sizedParameter announces column size 1.
  const SQLLEN length = static_cast<SQLLEN>(bytes.size());
  if (bytes.empty()) bytes.push_back('\0');  // a buffer to point at
  return {type, {std::move(bytes), length}};
}

Binding timestamp(const SqlTimestamp& t) {
  // Each field is copied into the ODBC structure, and the fraction passes through unchanged.
  const SQL_TIMESTAMP_STRUCT data{t.year, t.month, t.day, t.hour, t.minute, t.second, t.fraction};
  return fixed(kTimestampParameter, data);
}

// A TIME: its structure where it holds the value, else its text (see timeText).
Binding time(const SqlTime& t) {
  if (!timeGoesAsText(t)) return fixed(kTimeParameter, SQL_TIME_STRUCT{t.hour, t.minute, t.second});
  return sized(false, timeText(t));
}

Binding of(const Value& value) {
  struct Visitor {
    Binding operator()(Null) const { return nullValue(); }
    // Every signed integer binds as a 64-bit SQL_BIGINT.
    Binding operator()(int64_t v) const { return fixed(kIntegerParameter, v); }
    // Above the int64_t range, as its decimal text, which the server converts: drivers send an
    // unsigned C integer as a signed one (MariaDB's makes 2^64 - 1 into -1).
    Binding operator()(uint64_t v) const { return sized(false, std::to_string(v)); }
    Binding operator()(double v) const { return fixed(kDoubleParameter, v); }
    Binding operator()(float v) const { return fixed(kRealParameter, v); }
    // Text goes as its bytes in the ANSI code page, bound as SQL_C_CHAR.
    Binding operator()(const String& v) const { return sized(false, ansi().encode(v)); }
    Binding operator()(const SqlTimestamp& v) const { return timestamp(v); }
    Binding operator()(const SqlDate& v) const {
      return fixed(kDateParameter, SQL_DATE_STRUCT{v.year, v.month, v.day});
    }
    Binding operator()(const SqlTime& v) const { return time(v); }
    // Bytes bind as SQL_C_BINARY with no code page conversion.
    Binding operator()(const Bytes& v) const {
      return sized(true, std::string(v.begin(), v.end()));
    }
  };
  return std::visit(Visitor{}, value);
}

// An automation value as it binds; nothing for an Error (a missing argument, no value at all).
std::optional<Binding> of(const Variant& value) {
  struct Visitor {
    std::optional<Binding> operator()(Empty) const { return nullValue(); }
    std::optional<Binding> operator()(Null) const { return nullValue(); }
    // Narrow automation integers widen to int64_t and go through the Value visitor, so they bind
    // as BIGINT too.
    std::optional<Binding> operator()(int16_t v) const { return of(Value(int64_t{v})); }
    std::optional<Binding> operator()(int32_t v) const { return of(Value(int64_t{v})); }
    std::optional<Binding> operator()(uint8_t v) const { return of(Value(int64_t{v})); }
    std::optional<Binding> operator()(float v) const { return of(Value(v)); }
    std::optional<Binding> operator()(double v) const { return of(Value(v)); }
    std::optional<Binding> operator()(const String& v) const { return of(Value(v)); }
    // A Date becomes a timestamp in whole seconds (fraction 0); one that fromDate cannot convert
    // yields nothing, so it is reported like an Error.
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
  // The index is not checked here; bindParameters only asks for indexes below parameterCount.
  if (const auto* rich = std::get_if<std::span<const Value>>(&values)) return of((*rich)[index]);
  return of(std::get<std::span<const Variant>>(values)[index]);
}

}  // namespace

size_t parameterCount(const Parameters& values) {
  // The size of whichever span the variant holds.
  return std::visit([](const auto& span) { return span.size(); }, values);
}

bool bindParameters(Instance& state, CursorSlot& slot, const Parameters& values, std::vector<BoundValue>& bound) {
  const size_t given = parameterCount(values);
  SQLSMALLINT markers = 0;
  // A statement with no markers and no values passes (0 = 0) and binds nothing.
  if (state.failed(state.Api->SQLNumParams(slot.Handle, &markers), slot, kStatement, kMethod)) return false;
  // With 3 markers and 2 values, the report carries (3, 2) and nothing is bound.
  if (static_cast<size_t>(markers) != given) {
    slot.report(SlotStatus::parameterCount(static_cast<size_t>(markers), given, kMethod));
    return false;
  }
  // Starts from empty so that element i of `bound` belongs to marker i + 1.
  bound.clear();
  bound.reserve(given);  // the driver keeps pointers into it: no reallocation after a bind
  for (size_t i = 0; i < given; ++i) {
    std::optional<Binding> binding = bindingAt(values, i);
    if (!binding) {
      // The report names the 1-based marker number, as the driver counts markers.
      slot.report(SlotStatus::parameterKind(i + 1, kMethod));
      return false;
    }
    // The bytes move into the reserved vector before the bind, so the driver points at the stored
    // copy and not at the temporary Binding.
    BoundValue& value = bound.emplace_back(std::move(binding->value));
    // The buffer length is the stored byte count, including the filler byte of an empty value; the
    // indicator holds the real length.
    if (state.failed(state.Api->SQLBindParameter(slot.Handle, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                                 binding->type.cType, binding->type.sqlType, binding->type.columnSize,
                                                 binding->type.digits, value.bytes.data(),
                                                 static_cast<SQLLEN>(value.bytes.size()), &value.indicator),
                     slot, kStatement, kMethod))
      return false;
  }
  return true;
}

}  // namespace marlix::detail
