#pragma once

// Names and lists as messages show them: a name from a file or a command line can be any length,
// and a file can hold hundreds of layers, so that a message naming them would fill the screen.
// Every message that shows such a name or list cuts it here.

#include <string>
#include <vector>

namespace Sim {

// The name as it is up to kNameShown bytes; beyond, its first bytes (whole UTF-8 characters)
// followed by "…".
std::string cutName(const std::string& name);

// The items separated by ", ", the first kListShown of them, then "… and N more".
std::string cutList(const std::vector<std::string>& items);

constexpr size_t kNameShown = 80;
constexpr size_t kListShown = 8;

}  // namespace Sim
