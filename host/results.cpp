#include "results.h"

#include <string_view>

namespace marlix::host {
namespace {

enum class Slot { None, Connection, CursorArgument };

// Members whose failure values or messages differ from the rule for their result type.
struct Rule {
  std::u16string_view member;
  int32_t lowest = -1, highest = -1;  // failure values of an Integer or Long result
  Slot slot = Slot::None;
};

constexpr Rule kRules[] = {
    {u"AddDSN", -1, 0},  // 0: the installer refused; -1: connected
    {u"DelDSN", -1, 0},
    {u"EnumDSN", -1, -1, Slot::Connection},
    {u"Connect", -7, -1, Slot::Connection},  // -2 to -7: the driver did not tell its cursor behaviour
    {u"Disconnect", -1, -1, Slot::Connection},  // a VARIANT: Empty when closed
    {u"SetSQL", -1, -1, Slot::CursorArgument},
    {u"FetSQL", -1, -1, Slot::CursorArgument},
};

const Rule* ruleOf(const MemberInfo& member) {
  if (member.kind != DISPATCH_METHOD) return nullptr;
  for (const Rule& rule : kRules)
    if (rule.member == member.name) return &rule;
  return nullptr;
}

}  // namespace

bool isFailure(const MemberInfo& member, const Variant& result) {
  const Rule* rule = ruleOf(member);
  if (member.result == ParameterType::Variant) return rule != nullptr && !std::holds_alternative<Empty>(result);
  int32_t value = 0;
  if (const int16_t* integer = std::get_if<int16_t>(&result))
    value = *integer;
  else if (const int32_t* number = std::get_if<int32_t>(&result))
    value = *number;
  else
    return false;
  const Rule fallback{};
  const Rule& r = rule != nullptr ? *rule : fallback;
  return value >= r.lowest && value <= r.highest;
}

std::optional<Variant> failureSlot(const MemberInfo& member, std::span<const Variant> arguments) {
  const Rule* rule = ruleOf(member);
  if (rule == nullptr || rule->slot == Slot::None) return std::nullopt;
  if (rule->slot == Slot::Connection) return std::optional<Variant>(std::in_place, int32_t{0});
  if (arguments.empty()) return std::nullopt;
  return arguments[0];  // SeeSQL converts it as the member did
}

bool isMessage(const MemberInfo& member, std::span<const Variant> arguments) {
  // intMode is by reference: after the call it holds the Integer the dispatch layer made of it.
  return member.kind == DISPATCH_METHOD && member.name == u"SeeSQL" && arguments.size() >= 2 &&
         arguments[1] == Variant(int16_t{3});
}

}  // namespace marlix::host
