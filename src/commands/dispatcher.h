#pragma once
// The page's commands: the table of all 91 names gathered from the modules that own them, in
// its fixed order, and the shell's invoke handler over it.
#include <vector>

#include "core/command_table.h"
#include "core/core.h"
#include "platform/shell.h"

namespace kestrova {

// The dispatcher's table, built once.
const CommandTable& command_table();

// The table's commands, in its fixed order.
std::vector<CommandInfo> command_infos();

// Takes over a call whose name is one of the commands (and answers it, now or later) and
// returns true; returns false for any other name, leaving the answer to the shell.
bool dispatch_command(const CoreHandle& core, CommandCall call);

// The shell's invoke handler for a Core.
InvokeHandler make_invoke_handler(CoreHandle core);

}  // namespace kestrova
