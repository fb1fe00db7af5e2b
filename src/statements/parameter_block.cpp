/*
 * Builds column-wise parameter arrays for a block of rows. add checks a row against each column's
 * kind and against the byte budget before storing anything. It then appends each value as one
 * fixed-width element plus a length, widening a column's elements when a longer text or binary
 * arrives. bind passes every column's buffers to the driver, skipping columns whose type, buffers
 * and width match what it was last given. bindRow binds a single row's elements and forgets that
 * record, so the next bind rebinds every column. clear resets kinds and widths but keeps the
 * vectors' storage.
 */
#include "statements/parameter_block.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "odbcapi/ansi_text.h"

namespace marlix::detail {

ParameterBlock::ParameterBlock(size_t columns, size_t maxRows, size_t byteBudget)
    : columns_(columns), maxRows_(std::max<size_t>(maxRows, 1)), byteBudget_(byteBudget) {}

ParameterBlock::Kind ParameterBlock::kindOf(const Value& value) {
  struct Visitor {
    Kind operator()(Null) const { return Kind::None; }
    Kind operator()(int64_t) const { return Kind::Integer; }
    Kind operator()(uint64_t) const { return Kind::Text; }  // beyond int64_t: its decimal text
    Kind operator()(double) const { return Kind::Double; }
    Kind operator()(float) const { return Kind::Real; }
    Kind operator()(const String&) const { return Kind::Text; }
    Kind operator()(const SqlTimestamp&) const { return Kind::Timestamp; }
    Kind operator()(const SqlDate&) const { return Kind::Date; }
    // A time with a fraction, a sign or 24 hours or more counts as Text: it joins a column of
    // strings but ends a block of structured times.
    Kind operator()(const SqlTime& t) const { return timeGoesAsText(t) ? Kind::Text : Kind::Time; }
    Kind operator()(const Bytes&) const { return Kind::Binary; }
  };
  return std::visit(Visitor{}, value);
}

// The text of a value that goes as text: a text in the code page, an integer beyond int64_t in
// decimal, a time that its structure cannot hold as timeText writes it.
std::string ParameterBlock::textOf(const Value& value) {
  // Only called for values of kind Text, so the last case always meets an SqlTime.
  if (const auto* text = std::get_if<String>(&value)) return ansi().encode(*text);
  if (const auto* number = std::get_if<uint64_t>(&value)) return std::to_string(*number);
  return timeText(std::get<SqlTime>(value));
}

size_t ParameterBlock::fixedWidth(Kind kind) {
  switch (kind) {
    case Kind::Integer: return sizeof(int64_t);
    case Kind::Double: return sizeof(double);
    case Kind::Real: return sizeof(float);
    case Kind::Timestamp: return sizeof(SQL_TIMESTAMP_STRUCT);
    case Kind::Date: return sizeof(SQL_DATE_STRUCT);
    case Kind::Time: return sizeof(SQL_TIME_STRUCT);
    // Text, Binary and None have no fixed width; their width comes from roomFor or stays as it is.
    default: return 0;
  }
}

// Texts and bytes take elements of a power of two bytes (at least 16), so that the width of a
// column, and with it the binding, changes seldom from block to block.
size_t ParameterBlock::roomFor(size_t length) { return std::bit_ceil(std::max<size_t>(length, 16)); }

ParameterType ParameterBlock::typeOf(const Column& column) {
  switch (column.kind) {
    // An all-NULL column binds as a one-character VARCHAR.
    case Kind::None: return kNullParameter;
    case Kind::Integer: return kIntegerParameter;
    case Kind::Double: return kDoubleParameter;
    case Kind::Real: return kRealParameter;
    case Kind::Timestamp: return kTimestampParameter;
    case Kind::Date: return kDateParameter;
    case Kind::Time: return kTimeParameter;
    case Kind::Text:
    case Kind::Binary:
      // The element's room is announced as the size: it changes seldom, and so does the binding.
      return sizedParameter(column.kind == Kind::Binary, column.width);
  }
  // No enum value reaches this line; it only gives every path a return.
  return kNullParameter;
}

// The column's elements re-spaced to a new width; the extra bytes zero.
void ParameterBlock::widen(Column& column, size_t width, size_t rows) {
  // Two rows widened from 16 to 32 bytes move row 1 from offset 16 to offset 32, with zeros after
  // each old element.
  std::vector<char> wider(rows * width, '\0');
  // A width of 0 means no row has been stored yet, so there is nothing to copy.
  for (size_t i = 0; i < rows && column.width > 0; ++i)
    std::memcpy(wider.data() + i * width, column.data.data() + i * column.width, column.width);
  column.data.swap(wider);
  column.width = width;
}

bool ParameterBlock::add(const std::vector<Value>& row) {
  // First whether the row fits, changing nothing: the kinds, then the memory the block would take.
  size_t rowBytes = 0;
  for (size_t i = 0; i < columns_.size(); ++i) {
    Column& column = columns_[i];
    const Value& value = row[i];
    const Kind kind = kindOf(value);
    // NULLs fit any column, and an all-NULL column takes any kind; an Integer meeting a Double
    // column returns false here, before any element is stored.
    if (kind != Kind::None && column.kind != Kind::None && kind != column.kind && rows_ > 0) return false;
    size_t width = column.width;
    if (kind == Kind::Text) {
      // The encoded text is kept in scratch, so the second pass copies it without encoding it
      // again.
      column.scratch = textOf(value);
      width = std::max(width, roomFor(column.scratch.size()));
    } else if (kind == Kind::Binary) {
      width = std::max(width, roomFor(std::get<Bytes>(value).size()));
    } else if (kind != Kind::None) {
      // A fixed kind's width differs from the column's only when the column was all NULL so far
      // (width 1).
      width = fixedWidth(kind);
    }
    // Each element counts at least 1 byte plus its SQLLEN; an int64_t and a 20-byte text take 8 +
    // 8 and 32 + 8, so 56 bytes per row on a 64-bit build.
    rowBytes += std::max<size_t>(width, 1) + sizeof(SQLLEN);
  }
  // The whole block is measured at the new row's widths, and the first row is taken whatever its
  // size; with a budget of 1000 and 56 bytes per row, rows_ 17 gives 18 × 56 = 1008, so the 18th
  // row starts a new block.
  if (rows_ > 0 && (rows_ + 1) * rowBytes > byteBudget_) return false;

  for (size_t i = 0; i < columns_.size(); ++i) {
    Column& column = columns_[i];
    const Value& value = row[i];
    const Kind kind = kindOf(value);
    // A column takes the kind of its first non-NULL value.
    if (kind != Kind::None && column.kind == Kind::None) column.kind = kind;
    size_t length = 0;
    const void* bytes = nullptr;
    switch (kind) {
      case Kind::None: break;
      case Kind::Text:
        length = column.scratch.size();
        bytes = column.scratch.data();
        break;
      case Kind::Binary:
        length = std::get<Bytes>(value).size();
        bytes = std::get<Bytes>(value).data();
        break;
      default: length = fixedWidth(kind); break;
    }
    // Text and binary widths only grow; a NULL keeps at least 1 byte of room; a fixed kind takes
    // its own size.
    const size_t width = kind == Kind::Text || kind == Kind::Binary ? std::max(column.width, roomFor(length))
                         : kind == Kind::None                       ? std::max<size_t>(column.width, 1)
                                                                    : fixedWidth(kind);
    // The rows already stored are re-spaced before the new element is appended.
    if (width != column.width) widen(column, width, rows_);
    // The new element starts zeroed, because vector resize value-initialises it.
    column.data.resize((rows_ + 1) * column.width);
    char* element = column.data.data() + rows_ * column.width;
    column.lengths.resize(rows_ + 1);
    // Text and binary lengths are the real byte counts, not the padded width.
    column.lengths[rows_] = kind == Kind::None ? SQL_NULL_DATA : static_cast<SQLLEN>(length);
    switch (kind) {
      case Kind::None: break;
      case Kind::Integer: std::memcpy(element, &std::get<int64_t>(value), length); break;
      case Kind::Double: std::memcpy(element, &std::get<double>(value), length); break;
      case Kind::Real: std::memcpy(element, &std::get<float>(value), length); break;
      case Kind::Timestamp: {
        const SqlTimestamp& t = std::get<SqlTimestamp>(value);
        const SQL_TIMESTAMP_STRUCT data{t.year, t.month, t.day, t.hour, t.minute, t.second, t.fraction};
        std::memcpy(element, &data, sizeof data);
        break;
      }
      case Kind::Date: {
        const SqlDate& d = std::get<SqlDate>(value);
        const SQL_DATE_STRUCT data{d.year, d.month, d.day};
        std::memcpy(element, &data, sizeof data);
        break;
      }
      case Kind::Time: {
        const SqlTime& t = std::get<SqlTime>(value);
        const SQL_TIME_STRUCT data{t.hour, t.minute, t.second};
        std::memcpy(element, &data, sizeof data);
        break;
      }
      case Kind::Text:
      case Kind::Binary:
        // An empty text or binary copies nothing and keeps length 0.
        if (length > 0) std::memcpy(element, bytes, length);
        break;
    }
  }
  ++rows_;
  return true;
}

void ParameterBlock::clear() {
  for (Column& column : columns_) {
    // The bound fields are kept, so bind can still skip a column whose buffers did not move.
    column.kind = Kind::None;
    column.width = 0;
    column.data.clear();
    column.lengths.clear();
  }
  rows_ = 0;
}

bool ParameterBlock::bind(const OdbcApi& api, SQLHSTMT statement) {
  for (size_t i = 0; i < columns_.size(); ++i) {
    Column& column = columns_[i];
    const ParameterType type = typeOf(column);
    const void* data = column.data.data();
    const SQLLEN* lengths = column.lengths.data();
    // data() and lengths.data() change when a vector reallocates, so a column that grew is bound
    // again.
    if (column.boundData == data && column.boundLengths == lengths && column.boundWidth == column.width &&
        column.boundType.cType == type.cType && column.boundType.sqlType == type.sqlType &&
        column.boundType.columnSize == type.columnSize && column.boundType.digits == type.digits)
      continue;
    // The buffer length is the element width, which the driver uses as the spacing between rows of
    // a column-wise array.
    if (!succeeded(api.SQLBindParameter(statement, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, type.cType,
                                        type.sqlType, type.columnSize, type.digits, const_cast<void*>(data),
                                        static_cast<SQLLEN>(column.width), const_cast<SQLLEN*>(lengths)))) {
      // Forgetting the buffer makes the next bind try this column again.
      column.boundData = nullptr;
      return false;
    }
    column.boundType = type;
    column.boundData = data;
    column.boundLengths = lengths;
    column.boundWidth = column.width;
  }
  return true;
}

bool ParameterBlock::bindRow(const OdbcApi& api, SQLHSTMT statement, size_t row) {
  for (size_t i = 0; i < columns_.size(); ++i) {
    Column& column = columns_[i];
    const ParameterType type = typeOf(column);
    // Cleared before the call, so the next bind() rebinds every column even if this bind fails.
    column.boundData = nullptr;
    if (!succeeded(api.SQLBindParameter(statement, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, type.cType,
                                        type.sqlType, type.columnSize, type.digits,
                                        column.data.data() + row * column.width, static_cast<SQLLEN>(column.width),
                                        column.lengths.data() + row)))
      return false;
  }
  return true;
}

}  // namespace marlix::detail
