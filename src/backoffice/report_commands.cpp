/*
 * Registers the three report commands. report_sales answers the sales report for a from–to period
 * as JSON. report_pdf and report_email both go through write_report, which gives render_report_pdf
 * the settings, the data directory and two callbacks that read sales and stock from Core's
 * database. The written PDF is then either opened with the system viewer after the lock is
 * released, or passed to start_mail_send with a subject and body built from the report label and
 * shop name. Only report_email replaces its run step, so it can check the recipient before the
 * lock is taken.
 */
#include "backoffice/report_commands.h"

#include <optional>
#include <string>

#include "backoffice/reports.h"
#include "backoffice/stock.h"
#include "documents/mail/address.h"
#include "documents/pdf/report_pdf.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "json/record.h"
#include "platform/opener.h"
#include "pos/mail_jobs.h"

namespace kestrova {

namespace {

using Text = std::string;
using OptText = std::optional<std::string>;

Result<std::string> report_sales_command(Locked& c, Text from, Text to) {
    auto report = sales_report(c.core.db, from, to);
    // Errors from sales_report, such as "Date must be in the format YYYY-MM-DD", are translated
    // here before they reach the page.
    if (!report) return fail(std::string(tr(report.error())));
    return json::to_json(*report);
}

// The report the page names, written into the reports folder.
Result<pdf::ReportPdf> write_report(Core& core, pdf::ReportRequest request) {
    pdf::ReportSources sources;
    // Both sources capture core by reference, so they are only valid while this call's lock is
    // held.
    sources.sales = [&core](std::string_view from, std::string_view to) {
        return sales_report(core.db, from, to);
    };
    sources.stock = [&core](const std::optional<std::string>& date) {
        return stock_state(core.db, date);
    };
    return pdf::render_report_pdf(core.settings, core.data_dir, sources, request);
}

Result<std::string> report_pdf_command(Locked& c, Text kind, Text from, Text to, OptText date,
                                       bool products) {
    auto pdf = write_report(
        c.core, {std::move(kind), std::move(from), std::move(to), std::move(date), products});
    if (!pdf) return fail(pdf.error());
    // The viewer is started once Core is released; the file stays written if it fails.
    c.then_unlocked([file = pdf->path.string()]() -> Result<std::string> {
        if (auto r = platform::open_with_system(file); !r) return fail(r.error());
        return std::string("null");
    });
    return std::string("null");
}

// `address` is the checked, trimmed recipient.
Result<std::string> report_email_command(Locked& c, Text kind, Text from, Text to, OptText date,
                                         bool products, Text address) {
    auto pdf = write_report(
        c.core, {std::move(kind), std::move(from), std::move(to), std::move(date), products});
    if (!pdf) return fail(pdf.error());
    const std::string& shop = c.core.settings.shop_name;
    // Example: label "Sales" and shop "Corner" give the subject "Sales – Corner", joined by an en
    // dash.
    std::string subject = pdf->label + " \u2013 " + shop;
    std::string body =
        tr_fmt("Hello,\n\nplease find attached: {0}.\n\nKind regards,\n{1}", {pdf->label, shop});
    start_mail_send(c.core, c.handle, c.app, pdf->path, address, std::move(subject),
                    std::move(body));
    return std::string("null");
}

// report_email checks the address before it takes the lock: a bad address is answered at once,
// with nothing written and no refresh.
Entry report_email_entry() {
    Entry e =
        locked("report_email", true, report_email_command, key<Text>("kind"), key<Text>("from"),
               key<Text>("to"), key<OptText>("date"), key<bool>("products"), key<Text>("email"));
    // Replaces the run step built by locked(). The name, the refresh flag and the argument keys
    // match that call.
    e.run = [](const CoreHandle& core, CommandCall& call) {
        auto args = read_args<Text, Text, Text, OptText, bool, Text>(
            "report_email", call, {"kind", "from", "to", "date", "products", "email"});
        if (!args) return answer(call, fail(args.error()));
        auto& [kind, from, to, date, products, email] = *args;
        // Trimming comes before the check, and only the trimmed address goes on to the command.
        std::string address(trim_white_space(email));
        if (!mail::check_address(address))
            return answer(call, fail(std::string(tr("Invalid e-mail address"))));
        // The lambda captures by reference. That holds because run_locked is called inside this
        // run step, while the arguments are still alive.
        run_locked("report_email", core, call, true, [&](Locked& ctx) {
            return report_email_command(ctx, std::move(kind), std::move(from), std::move(to),
                                        std::move(date), products, std::move(address));
        });
    };
    return e;
}

}  // namespace

void add_report_sales_command(CommandTable& t) {
    t.add(locked("report_sales", false, report_sales_command, key<Text>("from"), key<Text>("to")));
}

void add_report_output_commands(CommandTable& t) {
    // report_pdf is registered first and report_email second.
    t.add(locked("report_pdf", false, report_pdf_command, key<Text>("kind"), key<Text>("from"),
                 key<Text>("to"), key<OptText>("date"), key<bool>("products")));
    t.add(report_email_entry());
}

}  // namespace kestrova
