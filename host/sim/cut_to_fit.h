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

// A path as it is up to kPathShown bytes; beyond, its start and its end joined by "…": the end
// names the file, which the start alone would leave out.
std::string cutPath(const std::string& path);

constexpr size_t kNameShown = 80;
constexpr size_t kPathShown = 160;
constexpr size_t kListShown = 8;
// A plug-in's menu is shown whole as far as any real one goes (the longest has 31 items).
constexpr size_t kMenuShown = 40;

// The items separated by ", " (or `separator`), the first `shown` of them, then "… and N more".
std::string cutList(const std::vector<std::string>& items, const char* separator = ", ", size_t shown = kListShown);

}  // namespace Sim
