// The members of the interface as a script sees them: names, parameters with their types,
// directions and defaults, results and one line each. The host uses it for .help and to name the
// by-reference outputs of a call; the dispatch layer itself decides what a call accepts.
#pragma once

#include <span>
#include <string_view>

namespace marlix::host {

struct ParameterInfo {
  std::string_view name;
  std::string_view type;  // String, Long, Integer, VARIANT
  bool byReference = false;
  bool optional = false;
};

struct MemberInfo {
  std::string_view name;
  std::span<const ParameterInfo> parameters;
  std::string_view result;
  std::string_view summary;
  bool property = false;
};

std::span<const MemberInfo> members();

// The member of a name in any letter case; nullptr for none.
const MemberInfo* findMember(std::string_view name);

}  // namespace marlix::host
