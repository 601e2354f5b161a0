// The invoice commands: the list, a new draft, reading one, a line from a product, saving,
// issuing and deleting a draft.
#include "backoffice/invoice_commands.h"

#include <cstdint>
#include <optional>
#include <string>

#include "backoffice/invoices.h"
#include "core/refresh.h"
#include "db/loaders.h"
#include "i18n/i18n.h"
#include "json/record.h"
#include "models/dates.h"
#include "models/documents.h"

namespace kestrova {

namespace {

using I64 = std::int64_t;
using Text = std::string;
using OptText = std::optional<std::string>;

// The refresh flag each locked command is registered with.
constexpr bool refresh = true;
constexpr bool no_refresh = false;

Result<std::string> invoice_list_command(Locked& c) {
    auto list = invoice_list(c.core.db);
    if (!list) return fail(list.error());
    return json::to_json(*list);
}

// Touches neither Core nor the database.
Result<std::string> invoice_new_command(const ShellHandle&) {
    return respond_invoice_doc(new_invoice(local_today()));
}

Result<std::string> invoice_get_command(Locked& c, I64 id) {
    return respond_invoice_doc(db::load_invoice(c.core.db, id));
}

Result<std::string> invoice_line_for_command(Locked& c, I64 product_id) {
    auto line = invoice_line_from_product(c.core, product_id);
    if (!line) return fail(line.error());
    std::string out;
    // The line is serialised as its own JSON object.
    serialize_invoice_line(*line, out);
    return out;
}

Result<std::string> invoice_save_command(Locked& c, InvoiceDoc doc) {
    auto id = save_valid_invoice(c.core.db, doc);
    if (!id) return fail(id.error());
    // The reply is reloaded from the database, so it carries the id and fields as saved.
    queue_toast(c.core, std::string(tr("Saved")), true);
    return respond_invoice_doc(db::load_invoice(c.core.db, *id));
}

Result<std::string> invoice_issue_command(Locked& c, InvoiceDoc doc, Text output, OptText email) {
    // A missing email is passed as an empty string.
    return respond_invoice_doc(
        issue_invoice(c.core, c.handle, c.app, std::move(doc), output, email.value_or("")));
}

Result<std::string> invoice_delete_command(Locked& c, I64 id) {
    if (auto r = delete_invoice_draft(c.core.db, id); !r) return fail(r.error());
    // Success replies with the JSON null.
    return std::string("null");
}

}  // namespace

void add_invoice_commands(CommandTable& t) {
    t.add(locked("invoice_list", no_refresh, invoice_list_command));
    // Registered without the lock: it only dates a new, unstored draft.
    t.add(free_cmd("invoice_new", invoice_new_command));
    t.add(locked("invoice_get", no_refresh, invoice_get_command, key<I64>("id")));
    t.add(locked("invoice_line_for", no_refresh, invoice_line_for_command, key<I64>("product_id")));
    // Saving and issuing run with refresh; the other invoice commands run without it.
    t.add(locked("invoice_save", refresh, invoice_save_command, key<InvoiceDoc>("doc")));
    t.add(locked("invoice_issue", refresh, invoice_issue_command, key<InvoiceDoc>("doc"),
                 key<Text>("output"), key<OptText>("email")));
    t.add(locked("invoice_delete", no_refresh, invoice_delete_command, key<I64>("id")));
}

}  // namespace kestrova
