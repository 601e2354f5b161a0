/*
 * Starts receipt print threads for a stored sale and for a settings test, and lists the printers.
 * Both print paths go through start_print_job, which hands a closure to spawn_job. The closure
 * runs the print on its own thread, then calls report, which takes the Core lock only after
 * printing, queues one toast and refreshes the page. A failed spawn is reported at once under the
 * lock the caller already holds.
 */
#include "pos/receipt_commands.h"

#include <cstdint>
#include <string>
#include <utility>

#include "core/money.h"
#include "core/refresh.h"
#include "db/drafts.h"
#include "documents/receipt/print_raw.h"
#include "documents/receipt/receipt_jobs.h"
#include "i18n/i18n.h"

namespace kestrova {

namespace {

constexpr bool refresh = true;

// Queues a print thread's outcome; a poisoned Core has no page left to tell.
void report(const CoreHandle& core, const ShellHandle& app, const receipt::PrintOutcome& outcome) {
    // Locking happens only after work() has returned, so Core stays free for the whole print.
    auto g = lock_core(*core);
    if (!g) return;
    queue_toast(**g, outcome.msg, outcome.ok);
    emit_pos_changed(app, **g);
}

void start_print_job(Core& core, const CoreHandle& handle, const ShellHandle& app, std::string name,
                     std::function<receipt::PrintOutcome()> work) {
    auto started =
        spawn_job(std::move(name), handle, app,
                  [work = std::move(work)](const CoreHandle& cell, const ShellHandle& shell) {
                      report(cell, shell, work());
                  });
    // The caller's lock is still held here, so the toast goes straight onto the Core reference
    // instead of through report.
    if (!started)
        queue_toast(core, tr_fmt("Receipt printing failed: {0}", {started.error()}), false);
}

void start_print_job(Locked& c, std::string name, std::function<receipt::PrintOutcome()> work) {
    start_print_job(c.core, c.handle, c.app, std::move(name), std::move(work));
}

Result<std::string> sale_receipt_command(Locked& c, std::int64_t id) {
    auto sale = db::load_sale(c.core.db, id);
    if (!sale) {
        queue_toast(c.core, tr_fmt("Invoice failed: {0}", {sale.error()}), false);
        // A missing sale is answered with null, like a success; the toast is the page's only sign
        // of the failure.
        return std::string("null");
    }
    // The count is raised before printing, whether or not the printer takes the job.
    auto before = db::bump_print_count(c.core.db, id);
    // The copy mark comes from the count as it was before this bump and from whether the sale came
    // from an invoice.
    sale->is_copy = receipt::receipt_is_copy(before, sale->invoice.has_value());
    // clone_settings gives the thread its own settings, so later edits to Core's settings do not
    // reach a print already started.
    start_receipt_print(c, std::move(*sale), clone_settings(c.core.settings));
    return std::string("null");
}

// The page's unsaved settings, used for this receipt only.
Result<std::string> receipt_test_command(Locked& c, Settings settings) {
    start_print_job(c, "receipt-test", [settings = std::move(settings)] {
        return receipt::print_test_receipt(settings);
    });
    return std::string("null");
}

// Runs as an async command without the Core lock; neither handle is used.
Result<std::string> receipt_printers_command(const CoreHandle&, const ShellHandle&) {
    return receipt::printer_list_json(receipt::list_printers_task());
}

}  // namespace

void start_receipt_print(Locked& c, db::Sale sale, Settings settings) {
    start_receipt_print(c.core, c.handle, c.app, std::move(sale), std::move(settings));
}

void start_receipt_print(Core& core, const CoreHandle& handle, const ShellHandle& app,
                         db::Sale sale, Settings settings) {
    start_print_job(core, handle, app, "receipt-print",
                    [sale = std::move(sale), settings = std::move(settings)] {
                        receipt::SaleReceiptInputs inputs;
                        inputs.vat_recap = vat_recap(sale.items, sale.discount, sale.prices_incl);
                        return receipt::print_sale_receipt(sale, settings, inputs);
                    });
}

void add_receipt_commands(CommandTable& t) {
    t.add(locked("sale_receipt", refresh, sale_receipt_command, key<std::int64_t>("id")));
    t.add(locked("receipt_test", refresh, receipt_test_command, key<Settings>("settings")));
    t.add(async_cmd("receipt_printers", receipt_printers_command));
}

}  // namespace kestrova
