#pragma once
// The fiscal send pipeline: each sale made with fiscal verification is registered with the
// service on a thread of its own; the outcome is stored on the sale, the cashier is told, the
// output parked until then is produced, and the page hears "sales-changed". The heartbeat
// resends sales the service never answered; `fiscal_resend` sends one on request.
#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/command_table.h"
#include "core/core.h"
#include "platform/shell.h"

namespace kestrova {

struct FiscalOutcome {
    enum class Kind { Confirmed, NotReached, Rejected } kind = Kind::NotReached;
    std::string text;  // the EOR when confirmed, else the error text

    bool operator==(const FiscalOutcome&) const = default;
};

// At most this many sends of the resend sweep run at once; a new sale's first send is never
// held back by them.
inline constexpr std::size_t max_concurrent_resends = 4;

// Starts the send of a stored sale unless one is already running. A request that cannot be
// built, or a thread that cannot start, is stored at once as not reached. Core is locked.
void start_fiscal_send(Core& core, const CoreHandle& handle, const ShellHandle& app,
                       std::int64_t sale_id, bool subsequent_submit);

// Stores an outcome on the sale (never on a sale without fiscal data, and a failure never
// replaces a confirmed sale's status), queues its message, delivers the parked output once and
// emits "sales-changed". Core is locked; the caller refreshes.
void store_fiscal_outcome(Core& core, const CoreHandle& handle, const ShellHandle& app,
                          std::int64_t sale_id, const FiscalOutcome& outcome);

// What an answer of the service that arrived means: its EOR, or why it is rejected.
FiscalOutcome outcome_of_answer(const nlohmann::json& answer);

// The time between two resend sweeps.
inline constexpr std::chrono::seconds fiscal_sweep_interval{120};
// Shortens the interval for the test host; the window program keeps 120 s.
void set_fiscal_sweep_interval(std::chrono::seconds interval);

// One heartbeat's fiscal part with Core locked: with fiscal verification on and the interval
// passed since the last sweep (a clock reading before it counts as not yet), resends the
// pending sales without an EOR in ascending id, skipping those with a parked output and those
// in flight, at most max_concurrent_resends sends at once.
void fiscal_resend_sweep(Core& core, const CoreHandle& handle, const ShellHandle& app, Instant now);

// `fiscal_resend`, `fiscal_action` and `cert_files` are in the table's fiscal block; this adds
// the first.
void add_fiscal_resend_command(CommandTable& table);

}  // namespace kestrova
