#pragma once

// Reading a command's words: options with their values in both forms GNU tools take
// ("--depth 16" and "--depth=16"), and the name a mistyped one most likely meant.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Tool {

class Words {
public:
    explicit Words(std::vector<std::string> words);

    // Whether words remain. Throws UsageError when the option read last came with a value
    // attached ("--progress=1") that it does not take.
    bool more();
    // The next word; of "--name=value", the name, its value kept for value().
    const std::string& next();
    // The value of the option read last: the one attached to it, else the word after it.
    const std::string& value();
    // The words not read yet, as they are.
    std::vector<std::string> rest();

private:
    std::vector<std::string> words_;
    size_t at_ = 0;
    std::string word_;
    std::string value_;  // the attached value taken
    std::optional<std::string> attached_;
};

// Of the candidates, the one the typed name most likely meant: the same but for letter case, or a
// few letters apart. Nothing when none is that close.
std::optional<std::string> nearestName(const std::string& typed, const std::vector<std::string>& candidates);

}  // namespace Tool
