// What the host tells about itself, in one place for its usage text, its .help and its man page:
// the command-line options, and each member of the ODBC object written as a call.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "marlix/automation.h"

namespace marlix::host {

struct HostOption {
  std::string_view flags;     // "-e, --echo"
  std::string_view argument;  // "FILE", or empty
  std::string_view text;      // what it does, without a final full stop
};

// Every command-line option, in the order the usage lists them.
std::span<const HostOption> hostOptions();

// A member as a script calls it: "Connect strDataSourceName, [ByRef strUserName], ... -> Integer",
// "? printdebug -> VARIANT", "printdebug = value".
std::string memberSignature(const MemberInfo& member);

// A name of the member table (ASCII) as the host prints it.
std::string named(std::u16string_view name);

// A member's one-line summary from the member table.
std::string memberSummary(const MemberInfo& member);

}  // namespace marlix::host
