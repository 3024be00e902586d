#include "host/tool/command_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <utility>

#include "host/tool/command.h"

namespace Tool {

Words::Words(std::vector<std::string> words) : words_(std::move(words)) {}

bool Words::more() {
    if (attached_) throw UsageError(word_ + " takes no value, not " + quoted(*attached_));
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
    if (word_ == "--help" || word_ == "-h") throw HelpAsked{};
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

const std::string& Words::valueOnce() {
    const std::string& taken = value();
    const auto [at, first] = given_.emplace(word_, taken);
    if (!first) throw UsageError(word_ + " is given twice (" + quoted(at->second) + " and " + quoted(taken) + ")");
    return taken;
}

std::vector<std::string> Words::rest() {
    std::vector<std::string> left(words_.begin() + std::ptrdiff_t(at_), words_.end());
    at_ = words_.size();
    return left;
}

namespace {

// from_chars takes no blanks and no hexadecimal, as wanted, but no leading '+' either, which a
// user may well type.
template <typename Number>
std::optional<Number> readNumber(const std::string& text, Number value) {
    const char* first = text.data();
    const char* end = first + text.size();
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') ++first;
    const auto [stop, error] = std::from_chars(first, end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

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

// Whether `name` ends in `tail` as a word of its own.
bool endsInWord(const std::string& name, const std::string& tail) {
    if (tail.empty() || tail.size() >= name.size()) return false;
    const size_t start = name.size() - tail.size();
    return name.compare(start, tail.size(), tail) == 0 && !std::isalnum(static_cast<unsigned char>(name[start - 1]));
}

}  // namespace

const std::string& named(const std::string& option, const std::string& value, const char* what) {
    if (value.empty()) throw UsageError(option + " '' names no " + what);
    return value;
}

std::optional<int> readWhole(const std::string& text) { return readNumber(text, 0); }

std::optional<double> readDecimal(const std::string& text) {
    const std::optional<double> value = readNumber(text, 0.0);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

int wholeNumber(const std::string& option, const std::string& text, int low, int high) {
    const std::optional<int> value = readWhole(text);
    if (!value || *value < low || *value > high) {
        throw UsageError(option + " wants a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                         ", not " + quoted(text));
    }
    return *value;
}

std::vector<std::string> likelyNames(const std::string& typed, const std::vector<std::string>& candidates) {
    // A third of the letters wrong is still recognisably the name; more is a different one.
    const size_t allowed = std::max<size_t>(1, typed.size() / 3);
    const std::string key = folded(typed);
    const std::string* best = nullptr;
    size_t bestDistance = allowed + 1;
    for (const std::string& candidate : candidates) {
        // As many edits at least as the lengths differ: a long text is not compared letter by letter.
        if (std::max(typed.size(), candidate.size()) - std::min(typed.size(), candidate.size()) > allowed) continue;
        const size_t distance = editDistance(key, folded(candidate));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = &candidate;
        }
    }
    if (best != nullptr) return {*best};
    // The last words of a name: each name they end says what else was meant.
    std::vector<std::string> tails;
    for (const std::string& candidate : candidates) {
        if (endsInWord(folded(candidate), key)) tails.push_back(candidate);
    }
    return tails;
}

}  // namespace Tool
