/*
 * Runs each fiscal invoice send from a Core-locked start to a Core-locked store. start_fiscal_send
 * builds the request, records its number as sent and marks the sale in flight; a job thread then
 * signs and posts without Core and relocks to store the outcome. store_fiscal_outcome clears the
 * mark, updates the sale row, queues a toast and releases any parked output. The in-flight set and
 * parked outputs in Core are shared with the resend sweep, which uses them to skip sales and to
 * count running resends against the cap.
 */
#include "pos/fiscal_send.h"

#include <atomic>
#include <utility>
#include <vector>

#include "core/jobs.h"
#include "core/refresh.h"
#include "db/drafts.h"
#include "db/sales.h"
#include "fiscal/fiscal_log.h"
#include "fiscal/requests.h"
#include "fiscal/transport.h"
#include "i18n/i18n.h"
#include "platform/crash_points.h"
#include "pos/fiscal_sale.h"
#include "pos/sale_output.h"

namespace kestrova {

namespace {

using Kind = FiscalOutcome::Kind;

// Atomic so set_fiscal_sweep_interval can store while a sweep loads without a lock; it starts at
// fiscal_sweep_interval.
std::atomic<long long> sweep_interval_seconds{fiscal_sweep_interval.count()};

// Signs and posts one request; runs without Core.
FiscalOutcome send_request(const FiscalClient& client, const nlohmann::json& request) {
    auto token = fiscal::sign_jws(client, fiscal::request_text(request));
    // A request that cannot be signed was never posted, so it counts as not reached and stays
    // pending for a resend.
    if (!token) return {Kind::NotReached, token.error()};
    auto answer = fiscal::furs_post(client, "/invoices", fiscal::token_body(*token));
    // Only a post failure the transport classes as Rejected is a rejection; every other failure is
    // not reached, so the sweep resends it.
    if (!answer)
        return {answer.error().kind == fiscal::PostFailure::Kind::Rejected ? Kind::Rejected
                                                                           : Kind::NotReached,
                answer.error().text};
    return outcome_of_answer(*answer);
}

void fiscal_send_thread(std::int64_t sale_id, const InvoiceRequest& job, const CoreHandle& cell,
                        const ShellHandle& app) {
    const FiscalOutcome outcome = send_request(*job.client, job.request);
    platform::crash_point("fiscal answer");
    auto g = lock_core(*cell);
    if (!g) return;  // poisoned: the outcome has nowhere to go
    store_fiscal_outcome(**g, cell, app, sale_id, outcome);
    emit_pos_changed(app, **g);
}

bool interval_passed(const std::optional<Instant>& last, Instant now) {
    if (!last) return true;
    if (now < *last) return false;
    const auto passed = std::chrono::duration_cast<std::chrono::seconds>(now - *last).count();
    // duration_cast truncates: with 120 s, a last sweep at 1000 s and now at 1119.9 s gives 119
    // and waits, while 1120 s passes.
    return passed >= sweep_interval_seconds.load();
}

}  // namespace

FiscalOutcome outcome_of_answer(const nlohmann::json& answer) {
    // A service error in the answer is a rejection with its text, checked before any EOR is looked
    // for.
    if (auto err = fiscal::check_furs_error(answer, "InvoiceResponse"); !err)
        return {Kind::Rejected, err.error()};
    if (answer.is_object()) {
        auto response = answer.find("InvoiceResponse");
        if (response != answer.end() && response->is_object()) {
            auto eor = response->find("UniqueInvoiceID");
            if (eor != response->end() && eor->is_string())
                return {Kind::Confirmed, eor->get<std::string>()};
        }
    }
    // An answer without a string UniqueInvoiceID is rejected, with the whole answer in the text
    // for the log.
    return {Kind::Rejected, "no EOR in answer: " + fiscal::request_text(answer)};
}

void start_fiscal_send(Core& core, const CoreHandle& handle, const ShellHandle& app,
                       std::int64_t sale_id, bool subsequent_submit) {
    // A second start for a sale already in flight is dropped silently, so a manual resend during a
    // running send posts only once.
    if (core.fiscal.fiscal_in_flight.contains(sale_id)) return;
    auto request = build_invoice_request(core, sale_id, subsequent_submit);
    if (!request) {
        store_fiscal_outcome(core, handle, app, sale_id, {Kind::NotReached, request.error()});
        return;
    }
    // The environment may have changed since the sale was stored: its number counts as sent
    // there too, before any request can carry it.
    if (auto r = db::record_fiscal_number_sent(core.db, request->premise, request->device,
                                               core.settings.fiscal.production, request->number);
        !r) {
        store_fiscal_outcome(core, handle, app, sale_id, {Kind::NotReached, r.error()});
        return;
    }
    // Set before the job spawns so no second send starts while the thread runs;
    // store_fiscal_outcome clears it, also when the spawn fails.
    core.fiscal.fiscal_in_flight.insert(sale_id);
    auto started = spawn_job(
        "fiscal-send", handle, app,
        [sale_id, job = std::move(*request)](const CoreHandle& cell, const ShellHandle& shell) {
            fiscal_send_thread(sale_id, job, cell, shell);
        });
    // A send that never started leaves the sale as not reached, for the next sweep.
    if (!started)
        store_fiscal_outcome(core, handle, app, sale_id, {Kind::NotReached, started.error()});
}

void store_fiscal_outcome(Core& core, const CoreHandle& handle, const ShellHandle& app,
                          std::int64_t sale_id, const FiscalOutcome& outcome) {
    // Cleared first, so every outcome, even for a sale that no longer loads, frees the id for
    // later sends.
    core.fiscal.fiscal_in_flight.erase(sale_id);
    auto sale = db::load_sale(core.db, sale_id);
    const std::string label = sale ? sale->invoice_no : std::string();

    const bool confirmed = outcome.kind == Kind::Confirmed;
    // Confirmed becomes ok, Rejected error and NotReached pending; only pending rows without an
    // EOR are picked up by the sweep.
    const char* status = confirmed ? "ok" : outcome.kind == Kind::Rejected ? "error" : "pending";
    // Only sales with fiscal data are touched, and a failed send never replaces a confirmation.
    auto updated = db::execute(
        core.db,
        "UPDATE sales SET fiscal_status = ?1, eor = COALESCE(?2, eor), fiscal_error = ?3 "
        "WHERE id = ?4 AND fiscal_status IS NOT NULL "
        "AND (?2 IS NOT NULL OR fiscal_status IS NOT 'ok' OR eor IS NULL)",
        {status, confirmed ? db::Param(outcome.text) : db::Param(nullptr),
         confirmed ? db::Param(nullptr) : db::Param(outcome.text), sale_id});
    // Zero rows with a failed outcome on a sale already ok with an EOR means the guard held: a
    // NotReached after a confirmation passes ?2 as NULL, the status is 'ok' and the EOR set, so
    // nothing changes and only the log records it.
    if (updated && *updated == 0 && !confirmed && sale && sale->fiscal &&
        sale->fiscal->status == "ok" && sale->fiscal->eor)
        fiscal::fiscal_log("sale " + label + " stays confirmed (EOR " + *sale->fiscal->eor +
                           "); the later send failed: " + outcome.text);

    switch (outcome.kind) {
        case Kind::Confirmed:
            queue_toast(core, tr_fmt("FURS confirmed {0} · EOR {1}", {label, outcome.text}), true);
            break;
        case Kind::NotReached:
            queue_toast(core,
                        tr_fmt("FURS not reachable – {0} issued with ZOI, it will be resent "
                               "automatically ({1})",
                               {label, outcome.text}),
                        false);
            break;
        case Kind::Rejected:
            queue_toast(core, tr_fmt("FURS rejected {0}: {1}", {label, outcome.text}), false);
            break;
    }

    // The output parked at checkout is delivered only after the status is stored, erased first so
    // it is produced once, from a reloaded sale that carries the new status and EOR.
    if (auto parked = core.fiscal.pending_outputs.find(sale_id);
        parked != core.fiscal.pending_outputs.end()) {
        const SaleOutput output = std::move(parked->second);
        core.fiscal.pending_outputs.erase(parked);
        if (auto fresh = db::load_sale(core.db, sale_id))
            deliver_sale_output(core, handle, app, *fresh, output);
    }
    app.emit("sales-changed");
}

void set_fiscal_sweep_interval(std::chrono::seconds interval) {
    sweep_interval_seconds.store(interval.count());
}

void fiscal_resend_sweep(Core& core, const CoreHandle& handle, const ShellHandle& app,
                         Instant now) {
    // When on, the sweep time is set before querying, so a failed query still waits a full
    // interval.
    if (!core.settings.fiscal.enabled || !interval_passed(core.fiscal.last_fiscal_sweep, now))
        return;
    core.fiscal.last_fiscal_sweep = now;
    auto ids = db::query_rows(
        core.db, "SELECT id FROM sales WHERE fiscal_status = 'pending' AND eor IS NULL ORDER BY id",
        {}, [](const db::Row& r) { return r.get<std::int64_t>(0); });
    if (!ids) return;
    // Resends still running count against the cap; first sends (output still parked) do not.
    std::size_t running = 0;
    for (std::int64_t id : core.fiscal.fiscal_in_flight)
        if (!core.fiscal.pending_outputs.contains(id)) ++running;
    for (std::int64_t id : *ids) {
        if (running >= max_concurrent_resends) break;
        if (core.fiscal.pending_outputs.contains(id) || core.fiscal.fiscal_in_flight.contains(id))
            continue;
        start_fiscal_send(core, handle, app, id, true);
        // Counted only if the send really started; one that could not be built or spawned was
        // stored as pending at once and does not count.
        if (core.fiscal.fiscal_in_flight.contains(id)) ++running;
    }
}

namespace {

Result<std::string> fiscal_resend_command(Locked& c, std::int64_t id) {
    // Only a sale with fiscal data is ever sent.
    auto status =
        db::query_row(c.core.db, "SELECT fiscal_status FROM sales WHERE id = ?1", {id},
                      [](const db::Row& r) { return r.get<std::optional<std::string>>(0); });
    // An unknown id or a sale without a fiscal status returns null quietly, with no toast.
    if (!status || !*status) return std::string("null");
    queue_toast(c.core, std::string(tr("Contacting FURS…")), true);
    start_fiscal_send(c.core, c.handle, c.app, id, true);
    return std::string("null");
}

}  // namespace

void add_fiscal_resend_command(CommandTable& t) {
    t.add(locked("fiscal_resend", true, fiscal_resend_command, key<std::int64_t>("id")));
}

}  // namespace kestrova
