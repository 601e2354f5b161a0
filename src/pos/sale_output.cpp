/*
 * Produces the output of a saved sale: the receipt print, the PDF file, and opening or mailing
 * that file. deliver_sale_output raises the print count and starts the receipt print for receipt
 * output. It then writes the PDF through write_sale_pdf and either hands it to open_sale_pdf or
 * starts the mail job. open_sale_pdf runs the system opener on a job thread and reports by toast.
 */
#include "pos/sale_output.h"

#include <utility>

#include "core/jobs.h"
#include "core/money.h"
#include "core/refresh.h"
#include "db/drafts.h"
#include "documents/pdf/invoice_pdf.h"
#include "i18n/i18n.h"
#include "platform/opener.h"
#include "pos/mail_jobs.h"
#include "pos/receipt_commands.h"

namespace kestrova {

Result<std::filesystem::path> write_sale_pdf(const Core& core, const Sale& sale) {
    const auto recap = vat_recap(sale.items, sale.discount, sale.prices_incl);
    return pdf::render_invoice_pdf(pdf::SalePdfInput{sale, core.settings, recap},
                                   core.data_dir / "invoices");
}

void open_sale_pdf(Core& core, const CoreHandle& handle, const ShellHandle& app,
                   std::filesystem::path path, std::string then_msg) {
    // path and then_msg are captured by value, since the job runs after this call returns.
    auto report = [path, then_msg](const CoreHandle& cell, const ShellHandle& shell) {
        // The opener may wait a moment for the desktop; Core is not held meanwhile.
        auto opened = platform::open_with_system(path.string());
        auto g = lock_core(*cell);
        // With a poisoned Core, neither the failure nor then_msg is shown.
        if (!g) return;
        if (!opened)
            queue_toast(
                **g,
                tr_fmt("Saved to {0} but could not open: {1}", {path.string(), opened.error()}),
                false);
        if (!then_msg.empty()) queue_toast(**g, then_msg, true);
        emit_pos_changed(shell, **g);
    };
    if (auto started = spawn_job("pdf-open", handle, app, report); !started) {
        queue_toast(
            core, tr_fmt("Saved to {0} but could not open: {1}", {path.string(), started.error()}),
            false);
        // When no job could start, both toasts are queued here under the caller's lock.
        if (!then_msg.empty()) queue_toast(core, std::move(then_msg), true);
    }
}

void deliver_sale_output(Core& core, const CoreHandle& handle, const ShellHandle& app,
                         const Sale& sale, const SaleOutput& output) {
    (void)db::bump_print_count(core.db, sale.id);  // a failed count changes no output
    if (output.kind == SaleOutput::Kind::pos)
        start_receipt_print(core, handle, app, sale, clone_settings(core.settings));
    auto path = write_sale_pdf(core, sale);
    if (!path) {
        queue_toast(core, tr_fmt("Sale saved, but PDF failed: {0}", {path.error()}), false);
        return;
    }
    switch (output.kind) {
        case SaleOutput::Kind::pdf: {
            std::string done;
            // A fiscal sale gets no completion toast from this path.
            if (!sale.fiscal)
                done = tr_fmt("Sale {0} completed · invoice saved", {sale.invoice_no});
            open_sale_pdf(core, handle, app, *path, std::move(done));
            break;
        }
        case SaleOutput::Kind::email:
            start_invoice_mail(core, handle, app, sale, *path, output.email);
            break;
        // Receipt output keeps the written PDF and opens nothing.
        case SaleOutput::Kind::pos:
            break;
    }
}

}  // namespace kestrova
