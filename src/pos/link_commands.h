#pragma once
// The connect screen's commands: the LAN pages' links and a new work-screen link.
#include "core/command_table.h"

namespace kestrova {

void add_link_commands(CommandTable& table);

}  // namespace kestrova
