#pragma once

// Reading a command's words: options with their values in both forms GNU tools take
// ("--depth 16" and "--depth=16"), and the name a mistyped one most likely meant.

#include <cstddef>
#include <map>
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
    // The next word; of "--name=value", the name, its value kept for value(). Throws HelpAsked
    // for --help or -h: read here, it is an option, not another option's value.
    const std::string& next();
    // The value of the option read last: the one attached to it, else the word after it.
    const std::string& value();
    // value() of an option that holds one value: given again, it throws UsageError naming both.
    const std::string& valueOnce();
    // The words not read yet, as they are.
    std::vector<std::string> rest();

private:
    std::vector<std::string> words_;
    size_t at_ = 0;
    std::string word_;
    std::string value_;  // the attached value taken
    std::optional<std::string> attached_;
    std::map<std::string, std::string> given_;  // by option, the value taken once
};

// The value of an option that names a file or layer; UsageError for an empty one, which would
// quietly mean none: the built-in picture, or the file's own choice.
const std::string& named(const std::string& option, const std::string& value, const char* what);

// What a user types as a number, and nothing else: decimal, an optional sign, no blanks around it.
// Nothing for hexadecimal, blank or empty text, words, or a value beyond the type.
std::optional<int> readWhole(const std::string& text);
std::optional<double> readDecimal(const std::string& text);

// A whole number from low to high, or UsageError naming the option and the form it takes.
int wholeNumber(const std::string& option, const std::string& text, int low, int high);

// Of the candidates, those the typed name most likely meant: the one that is the same but for
// letter case or a few letters apart, or else each that ends in it as a word ("Blur Radius" for
// "Radius"), in their order. Empty when none is that close.
std::vector<std::string> likelyNames(const std::string& typed, const std::vector<std::string>& candidates);

}  // namespace Tool
