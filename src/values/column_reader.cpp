#include "values/column_reader.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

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

}  // namespace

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
    case SQL_TIMESTAMP: fixed(ReadKind::Timestamp, SQL_C_TIMESTAMP, sizeof raw.Fixed.Timestamp); break;
    case SQL_TYPE_TIMESTAMP: fixed(ReadKind::Timestamp, SQL_C_TYPE_TIMESTAMP, sizeof raw.Fixed.Timestamp); break;
    case SQL_GUID: fixed(ReadKind::Guid, SQL_C_GUID, sizeof raw.Fixed.Guid); break;
    case SQL_DATE: fixed(ReadKind::Date, SQL_C_DATE, sizeof raw.Fixed.Date); break;
    case SQL_TYPE_DATE: fixed(ReadKind::Date, SQL_C_TYPE_DATE, sizeof raw.Fixed.Date); break;
    case SQL_TIME: fixed(ReadKind::Time, SQL_C_TIME, sizeof raw.Fixed.Time); break;
    case SQL_TYPE_TIME: fixed(ReadKind::Time, SQL_C_TYPE_TIME, sizeof raw.Fixed.Time); break;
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
      case ReadKind::Binary:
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
    case ReadKind::Timestamp: return raw.Indicator == SQL_NULL_DATA ? Empty{} : dateValue(raw.Fixed.Timestamp);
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
    case ReadKind::BigInteger: {
      // The decimal text as a 64-bit integer; a value that is no such integer stays text.
      int64_t number = 0;
      const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), number);
      if (error == std::errc() && end == bytes.data() + bytes.size() && !bytes.empty()) {
        value = number;
        break;
      }
      ansi().decode(bytes, holding<String>(value));
      break;
    }
    case ReadKind::Text:
    case ReadKind::OtherText: ansi().decode(bytes, holding<String>(value)); break;
    case ReadKind::Timestamp: {
      const TIMESTAMP_STRUCT& ts = raw.Fixed.Timestamp;
      value = SqlTimestamp{ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second, ts.fraction};
      break;
    }
    case ReadKind::Date: value = SqlDate{raw.Fixed.Date.year, raw.Fixed.Date.month, raw.Fixed.Date.day}; break;
    case ReadKind::Time: value = SqlTime{raw.Fixed.Time.hour, raw.Fixed.Time.minute, raw.Fixed.Time.second}; break;
    case ReadKind::Guid: value = widenAscii(guidText(raw.Fixed.Guid)); break;
    case ReadKind::Binary: {
      Bytes& data = holding<Bytes>(value);
      data.assign(reinterpret_cast<const uint8_t*>(bytes.data()), reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size());
      break;
    }
  }
}

}  // namespace marlix::detail
