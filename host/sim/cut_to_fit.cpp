#include "host/sim/cut_to_fit.h"

namespace Sim {

std::string cutName(const std::string& name) {
    if (name.size() <= kNameShown) return name;
    // Room for the ellipsis; and not inside a character, whose later bytes are 10xxxxxx.
    size_t length = kNameShown - 8;
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xc0) == 0x80) --length;
    return name.substr(0, length) + "…";
}

std::string cutList(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size() && i < kListShown; ++i) text += (i == 0 ? "" : ", ") + items[i];
    if (items.size() > kListShown) text += " … and " + std::to_string(items.size() - kListShown) + " more";
    return text;
}

}  // namespace Sim
