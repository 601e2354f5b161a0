#pragma once
// Applies the work screen's commands to the cart, one at a time, in the order received.
#include "core/core.h"
#include "platform/shell.h"
#include "server/remote_cmd.h"

namespace kestrova {

// Applies one command to Core (locked by the caller) and sets the work-screen notice; "pay"
// emits "open-payment". The caller runs the refresh.
void apply_remote_cmd(const ShellHandle& app, Core& core, const server::RemoteCmd& cmd,
                      Instant now);

// Thread body: receives until the channel closes, locking Core for each command (apply, then
// refresh). Ends when the channel is closed or the Core lock is poisoned; dropping the receiver
// closes the channel for the server.
void remote_command_worker(CoreHandle core, ShellHandle app, server::RemoteReceiver rx);

}  // namespace kestrova
