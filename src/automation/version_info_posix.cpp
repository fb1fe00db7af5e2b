// The version record of the library, read by MarlixGetVersionInfo. The numbers and the file name
// come from the build.
#include "marlix/com.h"
#include "odbcapi/messages.h"

extern "C" const MarlixVersionInfo* MarlixGetVersionInfo(void) {
  static const MarlixVersionInfo info = {
      {MARLIX_VERSION_MAJOR, MARLIX_VERSION_MINOR, MARLIX_VERSION_PATCH, MARLIX_VERSION_TWEAK},
      {MARLIX_VERSION_MAJOR, MARLIX_VERSION_MINOR, MARLIX_VERSION_PATCH, MARLIX_VERSION_TWEAK},
      MARLIX_VERSION_TEXT,
      MARLIX_VERSION_TEXT,
      MARLIX_COMPONENT_NAME,
      MARLIX_COMPONENT_NAME,
      MARLIX_LIBRARY_FILE,
      marlix::detail::messages::kVersionComments,
      1,
  };
  return &info;
}
