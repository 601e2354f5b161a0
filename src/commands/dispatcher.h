#pragma once
// The page's commands: the table of all 91 names with their argument keys and types, how each
// runs (under the Core lock, without Core, or later on the blocking pool) and whether it
// refreshes the point-of-sale view.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"
#include "pos/core.h"

namespace kestrova {

enum class CommandMode { locked, free, async };

struct ArgInfo {
    std::string_view key;
    std::string_view type;  // "text", "integer", "index", "size", "flag", "optional text", ...
    bool operator==(const ArgInfo&) const = default;
};

struct CommandInfo {
    std::string_view name;
    CommandMode mode = CommandMode::locked;
    bool refresh = false;
    std::vector<ArgInfo> args;  // in the order they are read
    bool available = false;     // false while its handler belongs to a later part of the program
};

// The dispatcher's table, in its fixed order.
std::vector<CommandInfo> command_infos();

// Takes over a call whose name is one of the commands (and answers it, now or later) and
// returns true; returns false for any other name, leaving the answer to the shell.
bool dispatch_command(const CoreHandle& core, CommandCall call);

// The shell's invoke handler for a Core.
InvokeHandler make_invoke_handler(CoreHandle core);

// The answer of a command whose handler is not part of the program yet.
std::string not_available_text(std::string_view command);

// The program's version, as boot reports it.
std::string_view program_version();

}  // namespace kestrova
