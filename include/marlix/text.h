// The component's strings (UTF-16) to and from bytes, for programs that hand it text from files,
// terminals or other libraries.
#pragma once

#include <string>
#include <string_view>

#include "marlix/export.h"
#include "marlix/odbc.h"

namespace marlix {

// UTF-8. A lone surrogate becomes "?"; bytes that do not decode become U+FFFD.
MARLIX_API std::string toUtf8(std::u16string_view text);
MARLIX_API String fromUtf8(std::string_view bytes);

// The ANSI code page: the character set of the user's locale (LC_ALL, LC_CTYPE, LANG; UTF-8 for
// none, C or POSIX), in which the component hands text to ODBC and writes its debug log. A
// character the set cannot hold becomes "?"; bytes that do not decode become U+FFFD.
MARLIX_API std::string toAnsi(std::u16string_view text);
MARLIX_API String fromAnsi(std::string_view bytes);

// Text whose every unit is ASCII, as bytes: written into `out` (text.size() bytes), and true. For
// any other text false, with nothing written. For clients that build strings of their own from the
// component's (the Python module's str), through the codec's own ASCII path.
MARLIX_API bool narrowAscii(std::u16string_view text, char* out);

}  // namespace marlix
