/*
 * Entry point of the morvel tool and home of the helpers the commands share. main first takes the
 * tool's own options (--plugins, --version) up to the first word that is not an option, then runs
 * the command of that name from a table that Registration objects in the command files fill during
 * static initialisation. A command's exceptions become its exit status: help 0, usage errors
 * kUsageStatus, other failures 1 with a message on standard error. A plug-in name is looked for in
 * the --plugins folders, then $MORVEL_PLUGINS, then two folders beside the program.
 */
#include <unistd.h>

#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/sim/cut_to_fit.h"
#include "host/sim/image_io.h"
#include "host/sim/worlds.h"
#include "host/tool/command.h"
#include "host/tool/command_line.h"

#ifndef MORVEL_VERSION
// Used when the build does not define a version.
#define MORVEL_VERSION "unknown"
#endif

namespace Tool {

namespace {

// A function-local static, so a Registration in another file, constructed during static
// initialisation in an order the language leaves open, always finds the vector already built.
std::vector<Command>& table() {
    static std::vector<Command> entries;
    return entries;
}

std::vector<std::string>& flagFolders() {
    static std::vector<std::string> folders;
    return folders;
}

// A row of the help's table; a long left column puts the text on a line of its own, so that no
// line is wider than a terminal's usual 100 columns.
void printRow(const std::string& left, std::string_view text) {
    // Example: "render PLUGIN [-i IMAGE] -o OUT [OPTIONS]" is 40 characters, more than 24, so its
    // summary goes on the next line, indented past the column.
    constexpr int kColumn = 24;
    if (int(left.size()) > kColumn) {
        // %.* with an explicit length prints a string_view, which need not end in a null byte.
        std::printf("  %s\n  %-*s %.*s\n", left.c_str(), kColumn, "", static_cast<int>(text.size()), text.data());
    } else {
        std::printf("  %-*s %.*s\n", kColumn, left.c_str(), static_cast<int>(text.size()), text.data());
    }
}

void printHelp() {
    std::printf("usage: morvel [--plugins DIR] COMMAND [ARGUMENTS]\n\n"
                "Loads Morvel plug-ins in the stand-in host and drives them.\n\n");
    // Rows appear in the order the commands were registered.
    for (const Command& command : commands()) {
        printRow(std::string(command.name) + " " + std::string(command.arguments), command.summary);
    }
    printRow("--help", "show this text; morvel COMMAND --help shows a command's options");
    printRow("--version", "show the version");
    std::printf("\nA PLUGIN is a path to a plug-in file or a name (MorvelGlow) looked for in, in order:\n"
                "--plugins DIR, the folders in $MORVEL_PLUGINS (separated by ':'), the plugins folder\n"
                "beside this program, and ../lib/morvel/plugins from it.\n");
}

void printCommandHelp(const Command& command) {
    std::printf("%s\n\n%.*s\n", usage(command).c_str(), static_cast<int>(command.summary.size()),
                command.summary.data());
    if (!command.details.empty()) {
        std::printf("\n%.*s", static_cast<int>(command.details.size()), command.details.data());
    }
}

// The folder this program lies in.
std::string programFolder() {
    std::vector<char> buffer(4096);
    // readlink writes no terminating null, so the returned length builds the string; one byte of
    // the buffer is kept spare.
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    // On failure the current folder stands in.
    if (length <= 0) return ".";
    const std::string path(buffer.data(), size_t(length));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool isFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

const std::vector<Command>& commands() { return table(); }

Registration::Registration(const Command& command) { table().push_back(command); }

// Control bytes (below 0x20, and 0x7f) become \xNN, except tab and, when asked, newline; bytes
// from 0x80 up pass through, so UTF-8 text stays readable. Example: an escape byte 0x1b becomes
// the four characters "\x1b".
std::string printable(const std::string& text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 0x20 && byte != 0x7f) || c == '\t' || (keepLineBreaks && c == '\n')) {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        }
    }
    return out;
}

std::string quoted(const std::string& text, char mark) { return mark + Sim::cutName(text) + mark; }

std::string quotedPath(const std::string& path) { return "'" + Sim::cutPath(path) + "'"; }

// Always 1; callers that mean a usage error return kUsageStatus themselves.
int fail(const std::string& message) {
    note(message);
    return 1;
}

// Newlines are escaped here, so each message stays on one line after the "morvel: " prefix.
void note(const std::string& message) { std::fprintf(stderr, "morvel: %s\n", printable(message, false).c_str()); }

std::string usage(const Command& command) {
    return "usage: morvel " + std::string(command.name) + " " + std::string(command.arguments);
}

bool expectArguments(const Command& command, const std::vector<std::string>& arguments, size_t count) {
    for (const std::string& argument : arguments) {
        // --help or -h anywhere in the arguments wins over the count check; main catches HelpAsked
        // and prints the command's help.
        if (argument == "--help" || argument == "-h") throw HelpAsked{};
    }
    if (arguments.size() == count) return true;
    fail(usage(command));
    return false;
}

void addPluginFolder(const std::string& folder) { flagFolders().push_back(folder); }

std::vector<std::string> pluginFolders() {
    std::vector<std::string> folders = flagFolders();
    if (const char* list = std::getenv("MORVEL_PLUGINS")) {
        const std::string text = list;
        size_t start = 0;
        // The <= lets the segment after the last ':' be read; empty segments are skipped. Example
        // "a::b": "a" from 0 to 1, nothing at 2, "b" from 3 to 4, then start 5 ends the loop.
        while (start <= text.size()) {
            const size_t end = std::min(text.find(':', start), text.size());
            if (end > start) folders.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    const std::string here = programFolder();
    folders.push_back(here + "/plugins");
    folders.push_back(here + "/../lib/morvel/plugins");
    return folders;
}

std::string resolvePlugin(const std::string& nameOrPath) {
    // Example: "MorvelGlow" is a name to search for, while "./glow", "glow.so" (even when missing)
    // or an existing file in the current folder are used as given.
    const bool isPath = nameOrPath.find('/') != std::string::npos || isFile(nameOrPath) ||
                        (nameOrPath.size() > 3 && nameOrPath.compare(nameOrPath.size() - 3, 3, ".so") == 0);
    if (isPath || nameOrPath.empty()) return nameOrPath;
    std::vector<std::string> searched;
    for (const std::string& folder : pluginFolders()) {
        // The first folder in search order that holds NAME.so wins.
        const std::string candidate = folder + "/" + nameOrPath + ".so";
        if (isFile(candidate)) return candidate;
        searched.push_back(Sim::cutPath(folder));
    }
    // The message lists every folder searched, each shortened by cutPath.
    throw std::runtime_error("no plug-in named " + quoted(nameOrPath) + " in " + Sim::cutList(searched));
}

}  // namespace Tool

namespace {

// The options before the command; returns the command's words, its name first.
std::vector<std::string> takeToolOptions(const std::vector<std::string>& all) {
    Tool::Words words(all);
    while (words.more()) {
        const std::string word = words.next();
        // The first word without a "--" prefix is the command; the words after it go to the
        // command untouched, options included.
        if (word.rfind("--", 0) != 0) {
            std::vector<std::string> command{word};
            const std::vector<std::string> rest = words.rest();
            command.insert(command.end(), rest.begin(), rest.end());
            return command;
        }
        // --version ends the scan; any later words are ignored.
        if (word == "--version") return {word};
        if (word != "--plugins")
            throw Tool::UsageError("unknown option " + Tool::quoted(word) + " (try morvel --help)");
        const std::string& folder = words.value();
        // A mistyped folder would only show later, as a plug-in not found.
        if (!Tool::isFolder(folder))
            throw Tool::UsageError("--plugins: there is no folder " + Tool::quotedPath(folder));
        Tool::addPluginFolder(folder);
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    Sim::removeTemporariesOnSignals();
    std::vector<std::string> words;
    try {
        words = takeToolOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const Tool::HelpAsked&) {
        Tool::printHelp();
        return 0;
    } catch (const Tool::UsageError& error) {
        Tool::fail(error.what());
        return Tool::kUsageStatus;
    }
    if (words.empty()) {
        Tool::fail("no command given (try morvel --help)");
        return Tool::kUsageStatus;
    }
    if (words[0] == "--version") {
        std::printf("morvel %s\n", MORVEL_VERSION);
        return 0;
    }
    // "help" as a command prints the same text as --help.
    if (words[0] == "help") {
        Tool::printHelp();
        return 0;
    }
    // The first command registered under the name runs.
    for (const Tool::Command& command : Tool::commands()) {
        if (command.name != words[0]) continue;
        const std::vector<std::string> arguments(words.begin() + 1, words.end());
        try {
            return command.run(arguments);
        } catch (const Tool::HelpAsked&) {
            Tool::printCommandHelp(command);
            return 0;
        } catch (const Tool::UsageError& error) {
            Tool::fail(error.what());
            return Tool::kUsageStatus;
        } catch (const Sim::OutOfMemory& error) {
            return Tool::fail(std::string(command.name) + ": out of memory: " + error.what());
        } catch (const std::bad_alloc&) {
            return Tool::fail(std::string(command.name) + ": out of memory");
        } catch (const std::exception& error) {
            // Any other standard exception prints its message alone, with status 1.
            return Tool::fail(error.what());
        } catch (...) {
            return Tool::fail("unexpected failure");
        }
    }
    Tool::fail("unknown command " + Tool::quoted(words[0]) + " (try morvel --help)");
    return Tool::kUsageStatus;
}
