// The conversions of the system's ANSI code page that odbcapi/ansi_text.cpp does not do itself
// (it handles ASCII and UTF-8 on its own): iconv on Linux, the code page functions on Windows.
// A character set is named as the platform names it ("ISO-8859-1", "EUC-JP"; "CP1252", "CP932"
// on Windows; "UTF-8" on both).
#pragma once

#include <string>
#include <string_view>

#include "marlix/odbc.h"

namespace marlix::detail::platform {

// The character set of the system's ANSI code page: on Linux the locale's in LC_ALL, LC_CTYPE or
// LANG, without touching the process's locale (UTF-8 for none, C or POSIX); on Windows the ANSI
// code page of the system.
std::string systemCharset();

// Throws the run-time failure "Unknown character set" (invalid call) for a set the platform
// cannot convert.
void checkCharset(const std::string& charset);

// Whether the set maps the 128 ASCII codes to themselves both ways, and reads every sequence of
// them as those characters (sets with a shift state do not).
bool mapsAsciiToItself(const std::string& charset);

// UTF-16 to the set; a character the set cannot represent (or a lone surrogate) becomes "?".
// A set with a shift state ends the text in its initial state.
std::string encode(const std::string& charset, const String& text);

// The set to UTF-16 into out; bytes that do not decode become U+FFFD. Where `cut` says the bytes
// were cut off a longer text, a character cut in two at their end is dropped.
void decode(const std::string& charset, std::string_view bytes, String& out, bool cut);

}  // namespace marlix::detail::platform
