#pragma once
// The after-change step: publish the display state when it changed, send the queued toasts,
// then "pos-changed" when the view changed.
#include "core/core.h"
#include "platform/shell.h"
#include "server/display_state.h"

namespace kestrova {

// The display state Core shows at `now`, with version 0.
server::DisplayState build_display_state(const Core& core, Instant now);

// Called with Core locked, after every change and on the heartbeat; never fails. While
// `toasts_wait_until` of Core lies ahead and no page listens for "toast", queued toasts and the
// "pos-changed" after them stay queued; the display state is published all the same.
void emit_pos_changed(const ShellHandle& app, Core& core);
// The same with an explicit clock reading (tests).
void emit_pos_changed_at(const ShellHandle& app, Core& core, Instant now);

// Queues a message for the page; the next refresh sends it.
void queue_toast(Core& core, std::string msg, bool ok);

// The "pos-changed" payload: {"seq":…}, the event's number (1 for the first).
std::string pos_changed_json(std::uint64_t seq);

// The "toast" payload: {"ok":…,"msg":…}.
std::string toast_json(const Toast& toast);

}  // namespace kestrova
