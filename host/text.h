// Text between the terminal and the component: lines come in and results go out in the character
// set of the user's locale; the component speaks UTF-16.
#pragma once

#include <string>

#include "marlix/odbc.h"

namespace marlix::host {

// Call once at start: takes the locale from the environment (LC_ALL, LC_CTYPE, LANG) for display widths;
// text is converted in its character set, the component's ANSI code page.
void useLocale();

std::string encode(const String& text);  // UTF-16 -> locale; what it cannot show becomes "?"
String decode(const std::string& text);  // locale -> UTF-16; bytes that do not decode become U+FFFD
String decodeUtf8(const std::string& text);

// Columns the text takes on a terminal.
size_t displayWidth(const String& text);

}  // namespace marlix::host
