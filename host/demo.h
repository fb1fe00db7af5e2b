// marlix demo [FOLDER]: the component on the embedded SQLite default, step by step.
#pragma once

#include <optional>
#include <string>

namespace marlix::host {

// program: how the user ran the host (shown in the command that repeats the demo). Exit status.
int runDemo(const std::string& program, const std::optional<std::string>& folder);

}  // namespace marlix::host
