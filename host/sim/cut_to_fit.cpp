#include "host/sim/cut_to_fit.h"

namespace Sim {

namespace {

// Whether the byte at `at` continues a UTF-8 character (10xxxxxx), so that a cut there would split it.
bool continuesCharacter(const std::string& text, size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80;
}

// Room for the ellipsis, three bytes, and a little over.
constexpr size_t kEllipsisRoom = 8;

}  // namespace

std::string cutName(const std::string& name) {
    if (name.size() <= kNameShown) return name;
    size_t length = kNameShown - kEllipsisRoom;
    while (length > 0 && continuesCharacter(name, length)) --length;
    return name.substr(0, length) + "…";
}

std::string cutPath(const std::string& path) {
    if (path.size() <= kPathShown) return path;
    size_t head = kPathShown / 4;
    size_t tail = path.size() - (kPathShown - kEllipsisRoom - head);
    while (head > 0 && continuesCharacter(path, head)) --head;
    while (continuesCharacter(path, tail)) ++tail;
    return path.substr(0, head) + "…" + path.substr(tail);
}

std::string cutList(const std::vector<std::string>& items, const char* separator, size_t shown) {
    std::string text;
    for (size_t i = 0; i < items.size() && i < shown; ++i) text += (i == 0 ? "" : separator) + items[i];
    if (items.size() > shown) text += " … and " + std::to_string(items.size() - shown) + " more";
    return text;
}

}  // namespace Sim
