#include "host/tool/command_line.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "host/tool/command.h"

namespace Tool {

Words::Words(std::vector<std::string> words) : words_(std::move(words)) {}

bool Words::more() {
    if (attached_) throw UsageError(word_ + " takes no value, not '" + *attached_ + "'");
    return at_ < words_.size();
}

const std::string& Words::next() {
    word_ = words_.at(at_++);
    attached_.reset();
    const size_t equals = word_.find('=');
    if (word_.rfind("--", 0) == 0 && equals != std::string::npos && equals > 2) {
        attached_ = word_.substr(equals + 1);
        word_.resize(equals);
    }
    return word_;
}

const std::string& Words::value() {
    if (attached_) {
        value_ = *std::exchange(attached_, std::nullopt);
        return value_;
    }
    if (at_ == words_.size()) throw UsageError(word_ + " needs a value");
    return words_[at_++];
}

std::vector<std::string> Words::rest() {
    std::vector<std::string> left(words_.begin() + std::ptrdiff_t(at_), words_.end());
    at_ = words_.size();
    return left;
}

namespace {

std::string folded(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Letters inserted, deleted, replaced or swapped with the next to make one text the other.
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1), d[i - 1][j] + 1, d[i][j - 1] + 1});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> nearestName(const std::string& typed, const std::vector<std::string>& candidates) {
    // A third of the letters wrong is still recognisably the name; more is a different one.
    const size_t allowed = std::max<size_t>(1, typed.size() / 3);
    const std::string key = folded(typed);
    std::optional<std::string> best;
    size_t bestDistance = allowed + 1;
    for (const std::string& candidate : candidates) {
        const size_t distance = editDistance(key, folded(candidate));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

}  // namespace Tool
