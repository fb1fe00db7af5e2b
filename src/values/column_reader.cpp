#include "values/column_reader.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/guid_text.h"
#include "marlix/date.h"
#include "odbcapi/ansi_text.h"

namespace marlix::detail {
namespace {

static_assert(sizeof(SQLGUID) == 16, "SQLGUID must be the 16 bytes the driver writes");

// Text bytes GetSQL hands out: what a buffer of 255 bytes holds in front of the driver's zero.
constexpr size_t kAutomationTextBuffer = 255;

// The bytes one SQLGetData call placed into a buffer announced as `capacity` bytes, and whether the
// value goes on beyond them. A text part ends in the driver's zero, which is not counted.
struct Part {
  size_t bytes;
  bool more;
};

Part partOf(SQLRETURN rc, SQLLEN indicator, const char* buffer, size_t capacity, bool text) {
  const size_t room = text ? capacity - 1 : capacity;
  if (!succeeded(rc) || indicator == SQL_NULL_DATA) return {0, false};
  if (indicator == SQL_NO_TOTAL) {
    // Length unknown: a text part is what stands before its zero; a binary part fills the buffer.
    const size_t bytes = text ? strnlen(buffer, room) : (rc == SQL_SUCCESS_WITH_INFO ? room : 0);
    return {bytes, rc == SQL_SUCCESS_WITH_INFO && bytes == room};
  }
  if (indicator < 0) return {0, false};
  const size_t length = static_cast<size_t>(indicator);
  return {std::min(length, room), rc == SQL_SUCCESS_WITH_INFO && length > room};
}

// A text or binary value: the first part into the column's buffer, then, while the driver says
// there is more, the rest with further calls on the same column.
void readVariable(const OdbcApi& api, SQLHSTMT statement, SQLUSMALLINT number, ColumnInfo& column) {
  RowValue& raw = column.Raw;
  const bool text = column.CType == SQL_C_CHAR;
  const size_t capacity = static_cast<size_t>(column.BufferSize);
  // One spare byte behind the announced buffer: a driver's zero never lands outside it.
  if (raw.Bytes.size() < capacity + 1) raw.Bytes.resize(capacity + 1);
  raw.Bytes[0] = '\0';
  raw.Result = api.SQLGetData(statement, number, column.CType, raw.Bytes.data(), column.BufferSize, &raw.Indicator);
  if (raw.Result == SQL_SUCCESS && raw.Indicator >= 0 && static_cast<size_t>(raw.Indicator) < capacity) {
    raw.Length = static_cast<size_t>(raw.Indicator);  // the usual case: the whole value in one part
    return;
  }
  Part part = partOf(raw.Result, raw.Indicator, raw.Bytes.data(), capacity, text);
  raw.Length = part.bytes;
  // The whole length when the first call told it: no read goes beyond it.
  const size_t total = raw.Indicator >= 0 ? static_cast<size_t>(raw.Indicator) : SIZE_MAX;
  while (part.more && raw.Length < total) {
    const size_t room = std::max(capacity, raw.Length);  // doubling the value read so far
    const size_t announced = text ? room + 1 : room;
    if (raw.Bytes.size() < raw.Length + announced + 1) raw.Bytes.resize(raw.Length + announced + 1);
    char* at = raw.Bytes.data() + raw.Length;
    *at = '\0';
    SQLLEN indicator = 0;
    const SQLRETURN rc =
        api.SQLGetData(statement, number, column.CType, at, static_cast<SQLLEN>(announced), &indicator);
    part = partOf(rc, indicator, at, announced, text);
    if (part.bytes == 0) break;
    raw.Length += part.bytes;
  }
  raw.Length = std::min(raw.Length, total);
}

// An integer in the kind its column promises (Byte for TINYINT, Long for SMALLINT and INTEGER) when
// it fits, else in the nearest kind that holds it: Integer, Long, then the decimal text as BIGINT
// comes. The value is read 64 bits wide, since a driver may hold more than the column's type says
// and would wrap it into a narrower C type without a warning.
[[gnu::noinline]] Variant integerValue(int64_t value, bool tinyint) {
  if (tinyint && value >= 0 && value <= UINT8_MAX) return static_cast<uint8_t>(value);
  if (tinyint && value >= INT16_MIN && value <= INT16_MAX) return static_cast<int16_t>(value);
  if (value >= INT32_MIN && value <= INT32_MAX) return static_cast<int32_t>(value);
  return widenAscii(std::to_string(value));
}

// The automation date of a timestamp's fields, with the validity rules of the text-to-date
// conversion; the fraction of a second is dropped. Empty for fields that name no real date or
// time (month 0, hour 24, the zero dates some servers store).
[[gnu::noinline]] Variant dateValue(const TIMESTAMP_STRUCT& ts) {
  if (std::optional<Date> date = toDate({ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second})) return *date;
  return Empty{};
}

// GetSQL's text kinds, made once per row into the column's cached VARIANT (a text decoded into the
// String it already holds), and a copy of it: character, NUMERIC, DECIMAL and BIGINT the first
// 254 bytes of the value, GUID its registry text.
[[gnu::noinline]] Variant cachedText(ColumnInfo& column) {
  RowValue& raw = column.Raw;
  if (raw.VariantReady) return column.Value;
  if (column.Kind == ReadKind::Guid) {
    if (raw.Indicator == SQL_NULL_DATA)
      column.Value = Empty{};
    else
      column.Value = widenAscii(guidText(raw.Fixed.Guid));
  } else {
    String* text = std::get_if<String>(&column.Value);
    if (text == nullptr) text = &column.Value.emplace<String>();
    ansi().decodePrefix(raw.Bytes.data(), std::min(kAutomationTextBuffer, raw.Bytes.size()), raw.Indicator, *text);
  }
  raw.VariantReady = true;
  return column.Value;
}

template <typename T>
T& holding(Value& value) {
  if (T* held = std::get_if<T>(&value)) return *held;
  return value.emplace<T>();
}

// A decimal integer's text as int64_t, or as uint64_t above its range (an unsigned BIGINT);
// false for any other text.
bool integerFromText(std::string_view text, Value& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  int64_t number = 0;
  if (const auto [end, error] = std::from_chars(first, last, number);
      error == std::errc() && end == last && end != first) {
    value = number;
    return true;
  }
  uint64_t large = 0;  // from_chars takes no sign for an unsigned type: a negative text stops here
  if (const auto [end, error] = std::from_chars(first, last, large);
      error == std::errc() && end == last && end != first) {
    value = large;
    return true;
  }
  return false;
}

// A floating-point number's text (the driver's own digits, "1.0e+301" and "Inf" among them) as
// the double or single its column promises; false for any other text or one out of range.
bool realFromText(std::string_view text, Value& value, bool single) {
  const char* first = text.data();
  const char* last = first + text.size();
  double number = 0;
  const auto [end, error] = std::from_chars(first, last, number);
  if (error != std::errc() || end != last || first == last) return false;
  if (single)
    value = static_cast<float>(number);
  else
    value = number;
  return true;
}

// Binary data as the SQLite3 driver gives it as text: a blob literal, X'00FF', two hexadecimal
// digits a byte; false for any other text.
bool bytesFromText(std::string_view text, Value& value) {
  if (text.size() < 3 || (text[0] != 'X' && text[0] != 'x') || text[1] != '\'' || text.back() != '\'') return false;
  const std::string_view digits = text.substr(2, text.size() - 3);
  if (digits.size() % 2 != 0) return false;
  Bytes data(digits.size() / 2);
  for (size_t i = 0; i < data.size(); ++i) {
    const char* pair = digits.data() + 2 * i;
    const auto [end, error] = std::from_chars(pair, pair + 2, data[i], 16);
    if (error != std::errc() || end != pair + 2) return false;
  }
  value = std::move(data);
  return true;
}

// The value of a text whose column the driver typed otherwise once the query had run (SQLite's
// computed columns are text before execution): a number for the numeric types (an integer type's
// value that is no integer as a double), bytes for the binary types. False when the type is
// another or the text is no such value: it then stays text.
bool retyped(int16_t rowType, std::string_view text, Value& value) {
  switch (rowType) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: return integerFromText(text, value) || realFromText(text, value, false);
    case SQL_REAL: return realFromText(text, value, true);
    case SQL_FLOAT:
    case SQL_DOUBLE: return realFromText(text, value, false);
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return bytesFromText(text, value);
    default: return false;
  }
}

// A TIME's text, [-]h:mm:ss[.fraction]: a time of day (0 to 23 hours) or a duration (below zero,
// or beyond 24 hours, as MariaDB's TIME holds them). Nothing for any other text, 24:00:00 (the end
// of a day, no time of day) among them: that value stays the driver's text.
std::optional<SqlTime> timeFromText(std::string_view text) {
  const char* p = text.data();
  const char* last = p + text.size();
  const bool negative = p != last && *p == '-';
  if (negative) ++p;
  auto field = [&](auto& number, size_t digits) {
    const char* start = p;
    const char* stop = digits == 0 || digits > static_cast<size_t>(last - p) ? last : p + digits;
    const auto [end, error] = std::from_chars(p, stop, number);
    if (error != std::errc() || (digits != 0 && end != start + digits)) return false;
    p = end;
    return true;
  };
  SqlTime time{};
  if (!field(time.hour, 0) || p == last || *p++ != ':' || !field(time.minute, 2) || p == last || *p++ != ':' ||
      !field(time.second, 2) || time.minute > 59 || time.second > 59)
    return std::nullopt;
  if (p != last) {
    if (*p++ != '.' || p == last) return std::nullopt;
    uint32_t scale = 1000000000;
    for (; p != last; ++p) {
      if (*p < '0' || *p > '9') return std::nullopt;
      scale /= 10;  // digits beyond the ninth count for nothing
      time.fraction += static_cast<uint32_t>(*p - '0') * scale;
    }
  }
  const bool zero = time.hour == 0 && time.minute == 0 && time.second == 0 && time.fraction == 0;
  time.negative = negative && !zero;
  const bool endOfDay = !negative && time.hour == 24 && time.minute == 0 && time.second == 0 && time.fraction == 0;
  if (endOfDay) return std::nullopt;
  return time;
}

// A DATE's text, y-mm-dd, as its fields (month or day 0 kept, as the database holds them); nothing
// for any other text ('infinity', a year beyond the fields' range), which stays text.
std::optional<SqlDate> dateFromText(std::string_view text) {
  const char* p = text.data();
  const char* last = p + text.size();
  SqlDate date{};
  auto field = [&](auto& number, const char* end) {
    const auto [at, error] = std::from_chars(p, end, number);
    if (error != std::errc() || at != end) return false;
    p = at;
    return true;
  };
  const char* dash = std::find(p, last, '-');
  if (dash == p || dash == last || !field(date.year, dash) || date.year < 0) return std::nullopt;
  ++p;
  if (last - p != 5 || p[2] != '-' || !field(date.month, p + 2)) return std::nullopt;
  ++p;
  if (!field(date.day, p + 2)) return std::nullopt;
  return date;
}

// A TIMESTAMP's text as the drivers write it, y-mm-dd hh:mm:ss[.fraction], as its fields (month or
// day 0 kept, as the database holds them); nothing for any other text.
std::optional<TIMESTAMP_STRUCT> timestampFromText(std::string_view text) {
  const size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view clock = text.substr(space + 1);
  // A time of day with two-digit hours: no sign, no duration.
  if (clock.size() < 8 || clock[2] != ':' || clock[0] < '0' || clock[0] > '9') return std::nullopt;
  const std::optional<SqlDate> date = dateFromText(text.substr(0, space));
  const std::optional<SqlTime> time = timeFromText(clock);
  if (!date || !time || date->year > SHRT_MAX) return std::nullopt;
  return TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(date->year), date->month, date->day, time->hour, time->minute,
                          time->second, time->fraction};
}

// A TIMESTAMP column's value, read as the driver's text, so that a value no structure holds (a zero
// date, which drivers give as NULL in the structure) keeps its text; its fields are made from that
// text. A text of another form (a date alone, an era) is asked again as the driver's structure,
// where the driver allows a second read of the column; otherwise its fields stay unknown.
void readTimestamp(const OdbcApi& api, SQLHSTMT statement, SQLUSMALLINT number, ColumnInfo& column) {
  RowValue& raw = column.Raw;
  readVariable(api, statement, number, column);
  std::memset(&raw.Fixed, 0, sizeof raw.Fixed);
  raw.FieldsKnown = false;
  if (!succeeded(raw.Result) || raw.Indicator == SQL_NULL_DATA) return;
  if (const std::optional<TIMESTAMP_STRUCT> fields = timestampFromText({raw.Bytes.data(), raw.Length})) {
    raw.Fixed.Timestamp = *fields;
    raw.FieldsKnown = true;
    return;
  }
  const SQLSMALLINT structType = column.DataType == SQL_TIMESTAMP ? SQL_C_TIMESTAMP : SQL_C_TYPE_TIMESTAMP;
  SQLLEN indicator = 0;
  const SQLRETURN rc =
      api.SQLGetData(statement, number, structType, &raw.Fixed.Timestamp, sizeof raw.Fixed.Timestamp, &indicator);
  raw.FieldsKnown = succeeded(rc) && indicator != SQL_NULL_DATA;
  if (!raw.FieldsKnown) std::memset(&raw.Fixed, 0, sizeof raw.Fixed);
}

}  // namespace

SQLRETURN askRowTypes(const OdbcApi& api, SQLHSTMT statement, std::vector<ColumnInfo>& columns) {
  for (size_t i = 1; i < columns.size(); ++i) {
    SQLCHAR name[256];
    SQLSMALLINT nameLength = 0, dataType = 0, decimalDigits = 0, nullable = 0;
    SQLULEN columnSize = 0;
    const SQLRETURN rc = api.SQLDescribeCol(statement, static_cast<SQLUSMALLINT>(i), name, sizeof name, &nameLength,
                                            &dataType, &columnSize, &decimalDigits, &nullable);
    if (!succeeded(rc)) return rc;
    columns[i].RowDataType = dataType;
  }
  for (size_t i = 1; i < columns.size(); ++i) columns[i].RowTypeAsked = true;
  return SQL_SUCCESS;
}

void planRead(ColumnInfo& column) {
  auto fixed = [&](ReadKind kind, SQLSMALLINT cType, size_t bytes) {
    column.Kind = kind;
    column.CType = cType;
    column.BufferSize = static_cast<SQLLEN>(bytes);
  };
  // Text and binary buffers hold a value of the described size whole (four bytes a character, as
  // the widest code pages need), at least 256 bytes and at most 64 KiB; longer values are read on.
  const SQLLEN size = std::max(column.ColumnSize, 0);
  auto variable = [&](ReadKind kind, SQLSMALLINT cType) {
    column.Kind = kind;
    column.CType = cType;
    const SQLLEN bytes = cType == SQL_C_CHAR ? (size > 16383 ? 65536 : size * 4 + 1) : size;
    column.BufferSize = std::clamp<SQLLEN>(bytes, 256, 65536);
  };
  const RowValue& raw = column.Raw;
  switch (column.DataType) {
    case SQL_FLOAT:  // double precision in ODBC, whatever its name suggests
    case SQL_DOUBLE: fixed(ReadKind::Double, SQL_C_DOUBLE, sizeof raw.Fixed.Double); break;
    case SQL_REAL: fixed(ReadKind::Real, SQL_C_FLOAT, sizeof raw.Fixed.Real); break;
    case SQL_TINYINT: fixed(ReadKind::TinyInteger, SQL_C_SBIGINT, sizeof raw.Fixed.Integer); break;
    case SQL_SMALLINT:
    case SQL_INTEGER: fixed(ReadKind::Integer, SQL_C_SBIGINT, sizeof raw.Fixed.Integer); break;
    case SQL_BIT: fixed(ReadKind::Bit, SQL_C_BIT, sizeof raw.Fixed.Bit); break;
    case SQL_CHAR:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR: variable(ReadKind::Text, SQL_C_CHAR); break;
    case SQL_BIGINT: variable(ReadKind::BigInteger, SQL_C_CHAR); break;
    // A TIMESTAMP as text too, its fields made from it: drivers answer a zero date or a text that is no
    // date with NULL in the timestamp structure, and give no second read of the column.
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: variable(ReadKind::Timestamp, SQL_C_CHAR); break;
    case SQL_GUID: fixed(ReadKind::Guid, SQL_C_GUID, sizeof raw.Fixed.Guid); break;
    // A DATE as text as well: drivers answer a date their structure cannot carry (a zero date,
    // 'infinity', a year beyond 9999) with NULL or with another date.
    case SQL_DATE:
    case SQL_TYPE_DATE: variable(ReadKind::Date, SQL_C_CHAR); break;
    // A TIME as text: the time structure has no fraction of a second, and a driver cannot put a
    // duration below zero or beyond 24 hours into it.
    case SQL_TIME:
    case SQL_TYPE_TIME: variable(ReadKind::Time, SQL_C_CHAR); break;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: variable(ReadKind::Binary, SQL_C_BINARY); break;
    default: variable(ReadKind::OtherText, SQL_C_CHAR); break;
  }
}

void readRow(const OdbcApi& api, SQLHSTMT statement, std::vector<ColumnInfo>& columns) {
  const size_t count = columns.size();
  for (size_t i = 1; i < count; ++i) {
    ColumnInfo& column = columns[i];
    RowValue& raw = column.Raw;
    const auto number = static_cast<SQLUSMALLINT>(i);
    raw.Indicator = 0;
    raw.VariantReady = false;
    switch (column.Kind) {
      case ReadKind::Text:
      case ReadKind::BigInteger:
        readVariable(api, statement, number, column);
        column.ValueLength = raw.Indicator > 0 ? static_cast<int32_t>(std::min<SQLLEN>(raw.Indicator, INT32_MAX)) : -1;
        break;
      case ReadKind::Timestamp: readTimestamp(api, statement, number, column); break;
      case ReadKind::Binary:
      case ReadKind::Date:
      case ReadKind::Time:
      case ReadKind::OtherText:
        readVariable(api, statement, number, column);
        break;
      default:
        // A fixed-size value read into a zeroed buffer: a NULL or a failed read leaves 0.
        std::memset(&raw.Fixed, 0, sizeof raw.Fixed);
        raw.Result = api.SQLGetData(statement, number, column.CType, &raw.Fixed, column.BufferSize, &raw.Indicator);
        break;
    }
    if (!succeeded(raw.Result)) [[unlikely]]
      raw.Failure = ReadDiagnostics(api, kStatement, statement);
  }
}

Variant automationValue(ColumnInfo& column) {
  // Numbers and dates are made from the row cache at each call, in the result itself; texts are
  // decoded once per row.
  const RowValue& raw = column.Raw;
  switch (column.Kind) {
    case ReadKind::Double: return raw.Fixed.Double;
    case ReadKind::Real: return raw.Fixed.Real;
    case ReadKind::Integer: return integerValue(raw.Fixed.Integer, false);
    case ReadKind::TinyInteger: return integerValue(raw.Fixed.Integer, true);
    case ReadKind::Bit: return raw.Fixed.Bit;
    case ReadKind::Timestamp: return raw.FieldsKnown ? dateValue(raw.Fixed.Timestamp) : Empty{};
    case ReadKind::Text:
    case ReadKind::BigInteger:
    case ReadKind::Guid: return cachedText(column);
    default: return Empty{};  // dates, times, binary data and other types are not handed out
  }
}

void rowValue(const ColumnInfo& column, Value& value) {
  const RowValue& raw = column.Raw;
  if (raw.Indicator == SQL_NULL_DATA) {
    value = Null{};
    return;
  }
  const std::string_view bytes(raw.Bytes.data(), raw.Length);
  switch (column.Kind) {
    case ReadKind::Double: value = raw.Fixed.Double; break;
    case ReadKind::Real: value = raw.Fixed.Real; break;
    case ReadKind::Integer:
    case ReadKind::TinyInteger: value = raw.Fixed.Integer; break;
    case ReadKind::Bit: value = int64_t{raw.Fixed.Bit}; break;
    case ReadKind::BigInteger:
      // The decimal text as a 64-bit integer (unsigned above the signed range); a value that is no
      // such integer stays text.
      if (!integerFromText(bytes, value)) ansi().decode(bytes, holding<String>(value));
      break;
    case ReadKind::Text:
    case ReadKind::OtherText:
      if (column.RowTypeAsked && column.RowDataType != column.DataType && retyped(column.RowDataType, bytes, value))
        break;
      ansi().decode(bytes, holding<String>(value));
      break;
    case ReadKind::Timestamp: {
      // Its fields, or the driver's text when they are unknown.
      if (!raw.FieldsKnown) {
        ansi().decode(bytes, holding<String>(value));
        break;
      }
      const TIMESTAMP_STRUCT& ts = raw.Fixed.Timestamp;
      value = SqlTimestamp{ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second, ts.fraction};
      break;
    }
    case ReadKind::Date:
      if (const std::optional<SqlDate> date = dateFromText(bytes))
        value = *date;
      else
        ansi().decode(bytes, holding<String>(value));
      break;
    case ReadKind::Time:
      if (const std::optional<SqlTime> time = timeFromText(bytes))
        value = *time;
      else
        ansi().decode(bytes, holding<String>(value));
      break;
    case ReadKind::Guid: value = widenAscii(guidText(raw.Fixed.Guid)); break;
    case ReadKind::Binary: {
      Bytes& data = holding<Bytes>(value);
      data.assign(reinterpret_cast<const uint8_t*>(bytes.data()), reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size());
      break;
    }
  }
}

}  // namespace marlix::detail
