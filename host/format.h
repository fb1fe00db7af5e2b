// How the host shows automation values: with their VARIANT kind after a call (Integer 0,
// String "a ""quoted"" text", Empty, Date 2024-03-05 07:08:09), plainly in a table cell.
#pragma once

#include <string>

#include "marlix/odbc.h"

namespace marlix::host {

// The name of a value's VARIANT kind: Empty, Null, Integer, Long, Single, Double, Date, String,
// Byte, Error.
const char* kindName(const Variant& value);

// Kind and value, in the locale's character set.
std::string describe(const Variant& value);

// The value alone: a string unquoted, Empty and Null as nothing.
String plain(const Variant& value);

// A message without the line breaks it ends in (some drivers end theirs with LF), to print on one line.
String withoutLineEnd(String message);

}  // namespace marlix::host
