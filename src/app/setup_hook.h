#pragma once
// The set-up hook the shell calls once its loop runs, and the window-title thread.
#include "core/core.h"
#include "platform/shell.h"
#include "server/remote_cmd.h"

namespace kestrova::app {

// Starts, each on its own named detached thread: the remote-command worker "remote-commands"
// (which takes the channel's receiving end), the window-title thread "window-title" and the
// heartbeat "heartbeat" (which will carry the fiscal resend). A thread that cannot be created
// stops the program with exit code 101.
SetupHook make_setup_hook(CoreHandle core, server::RemoteReceiver remote_rx);

// Locks Core once and sets the title of window "main"; a poisoned lock leaves it alone.
void title_thread(CoreHandle core, ShellHandle app);

}  // namespace kestrova::app
