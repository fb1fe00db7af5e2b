/*
 * Keeps the host's option table and turns member table entries into the text that the usage, .help
 * and the man page print, converting UTF-16 names to output text through encode.
 */
#include "reference.h"

#include "text.h"

namespace marlix::host {
namespace {

// Flags of one option are separated by ", ", which the man page generator splits on; an empty
// argument means the option takes none.
constexpr HostOption kOptions[] = {
    {"-f", "FILE", "run the lines of FILE (- for standard input); errors and warnings name the file and the line"},
    {"-c", "CALLS", "run CALLS (lines, or calls separated by \":\" or \";\")"},
    {"-e, --echo", "", "show each line before what it prints"},
    {"--strict", "",
     "end a batch run at the first call that answers its member's failure value (-1, FetSQL's at the end of "
     "the rows too; Connect -1 to -7; AddDSN and DelDSN 0 or -1; Disconnect anything but Empty), after "
     "SeeSQL's message for the call's cursor, with exit status 2; and at the first dispatch error or line "
     "that cannot be read, with status 1. Interactive runs ignore it"},
    {"--version", "", "print the version information of the component"},
    {"-h, --help", "", "print the usage"},
};

}  // namespace

std::string named(std::u16string_view name) { return encode(String(name)); }

std::span<const HostOption> hostOptions() { return kOptions; }

std::string memberSignature(const MemberInfo& member) {
  if (member.kind == DISPATCH_PROPERTYGET) return "? " + named(member.name) + " -> " + named(typeName(member.result));
  if (member.kind == DISPATCH_PROPERTYPUT) return named(member.name) + " = value";
  std::string signature = named(member.name);
  for (size_t i = 0; i < member.parameters.size(); ++i) {
    const ParameterInfo& p = member.parameters[i];
    std::string parameter = std::string(p.byReference ? "ByRef " : "") + named(p.name);
    if (p.optional) parameter = "[" + parameter + "]";
    // The first parameter follows the name after a blank, the rest after commas, and the brackets
    // enclose the ByRef word too, so Connect reads "Connect strDataSourceName, [ByRef
    // strUserName], [ByRef strPassword] -> Integer".
    signature += (i ? ", " : " ") + parameter;
  }
  return signature + " -> " + named(typeName(member.result));
}

std::string memberSummary(const MemberInfo& member) { return named(member.summary); }

}  // namespace marlix::host
