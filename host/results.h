// What the host knows about the members' results beside the library's member table: which result is
// a member's failure value (for --strict), which SeeSQL slot then tells why, and which result is a
// driver's message (printed on one line).
#pragma once

#include <optional>
#include <span>

#include "marlix/automation.h"

namespace marlix::host {

// Whether a call's result is its member's failure value: -1 for a member with an Integer or Long
// result, -1 to -7 for Connect, 0 or -1 for AddDSN and DelDSN, anything but Empty for Disconnect.
// The other members answer with data (SeeSQL, GetSQL, printdebug) and have none.
bool isFailure(const MemberInfo& member, const Variant& result);

// The cursor number whose SeeSQL message tells why a call failed, as the call's arguments give it
// (the arguments as the call left them): 0 for Connect, Disconnect and EnumDSN, the cursor argument
// for SetSQL and FetSQL; nothing for a member that leaves no message.
std::optional<Variant> failureSlot(const MemberInfo& member, std::span<const Variant> arguments);

// Whether a call's result is a message of the driver or the component: SeeSQL with intMode 3.
bool isMessage(const MemberInfo& member, std::span<const Variant> arguments);

}  // namespace marlix::host
