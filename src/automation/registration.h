// The per-user registration of in-process automation servers: one small text file,
// $XDG_CONFIG_HOME/marlix/classes.ini (~/.config when XDG_CONFIG_HOME is unset, empty or not an
// absolute path), whose sections are named after the keys of a class registry ("[CLSID\{...}]",
// "[Marlix.ODBC]", ...) and hold "Name=value" lines. Sections of other servers are kept as they are.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/guid_text.h"
#include "marlix/com.h"

namespace marlix::detail {

class Registration {
 public:
  // The registration file; empty when neither XDG_CONFIG_HOME nor a home folder is known.
  static std::filesystem::path file();

  // Writes the type library, the interface and the class of this component, with the library at
  // libraryPath as its server; entries of an earlier registration are replaced. S_OK, or
  // SELFREG_E_CLASS when the file cannot be read or written.
  static HRESULT add(const std::string& libraryPath);

  // Removes the sections add writes, the file when nothing else is left in it, and then its folder
  // when that is empty. S_OK also when nothing was registered.
  static HRESULT remove();

  // The class identifier and server library of a programmatic identifier or of "{class id}":
  // S_OK, CO_E_CLASSSTRING (unknown name, malformed identifier) or REGDB_E_CLASSNOTREG.
  static HRESULT find(std::string_view progIdOrClsid, CLSID& clsid, std::string& library);
};

// A GUID from its registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in either letter case
// (core/guid_text.h writes it).
bool parseGuid(std::string_view text, GUID& guid);

}  // namespace marlix::detail
