/*
 * Registers the back office's commands in the command table. Most entries wrap a handler with
 * `locked`, which takes the command's name, its refresh flag and the argument keys; each handler
 * gets a Locked context holding Core and answers with JSON text or an error. Product and category
 * changes queue a translated toast and set core.changed through saved. grn_pdf defers opening the
 * viewer until Core is released, and grn_email checks its address before locking. The other groups
 * of commands are added by their own add functions.
 */
#include "backoffice/backoffice_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backoffice/catalogue.h"
#include "backoffice/grn.h"
#include "backoffice/invoice_commands.h"
#include "backoffice/people.h"
#include "backoffice/report_commands.h"
#include "backoffice/stock_commands.h"
#include "backoffice/writeoff_commands.h"
#include "core/refresh.h"
#include "db/drafts.h"
#include "db/loaders.h"
#include "db/lookups.h"
#include "documents/mail/address.h"
#include "documents/pdf/grn_pdf.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "json/record.h"
#include "models/documents.h"
#include "models/lists.h"
#include "models/product_in.h"
#include "platform/opener.h"
#include "pos/mail_jobs.h"

namespace kestrova {

namespace {

using I64 = std::int64_t;
using Text = std::string;
using OptText = std::optional<std::string>;
using OptI64 = std::optional<std::int64_t>;
using IdList = std::vector<std::int64_t>;

// Named values for the refresh argument of locked and run_locked, so each table entry reads
// refresh or no_refresh instead of a bare bool.
constexpr bool refresh = true;
constexpr bool no_refresh = false;

// A change the page must reload: its message, then the changed flag for the refresh.
void saved(Core& core, std::string_view message) {
    queue_toast(core, std::string(tr(message)), true);
    core.changed = true;
}

// Passes the filter straight to products_admin; nothing is changed, so the entry is no_refresh.
Result<std::string> products_admin_command(Locked& c, Text filter) {
    return products_admin(c.core, filter);
}

// save_product inserts when product.id is 0 and updates otherwise; the answer is the product's id
// as JSON number text, e.g. "42".
Result<std::string> product_save_command(Locked& c, ProductIn product) {
    auto id = save_product(c.core.db, product);
    if (!id) return fail(id.error());
    saved(c.core, "Product saved");
    return std::to_string(*id);
}

// Deleting retires the product: the row stays but loses its active flag and barcode, so the code
// is free again. The answer is the JSON literal null.
Result<std::string> product_delete_command(Locked& c, I64 id) {
    if (auto r = retire_product(c.core.db, id); !r) return fail(r.error());
    saved(c.core, "Product deleted");
    return std::string("null");
}

// Here price is already in cents, unlike product_save's text price; set_product_price refuses
// anything below 1 cent.
Result<std::string> product_set_price_command(Locked& c, I64 id, I64 price) {
    if (auto r = set_product_price(c.core.db, id, price); !r) return fail(r.error());
    saved(c.core, "Product saved");
    return std::string("null");
}

// Answers from the cached lookup lists rather than the database, so it shows the state of the last
// reload.
Result<std::string> categories_command(Locked& c) {
    return json::to_json(c.core.lookups.categories);
}

Result<std::string> categories_save_command(Locked& c, std::vector<db::Category> list,
                                            IdList deleted) {
    if (auto r = save_categories(c.core.db, list, deleted); !r) return fail(r.error());
    // The cache is reloaded after saving so new categories appear with their ids; if the reload
    // fails the cache is emptied rather than left stale, and the save still succeeds.
    auto reloaded = db::load_categories(c.core.db);
    c.core.lookups.categories = reloaded ? std::move(*reloaded) : std::vector<db::Category>{};
    saved(c.core, "Categories saved");
    return std::string("null");
}

// When the stored default is not among the classes, vat_classes_json falls back to the first
// class.
Result<std::string> vat_classes_command(Locked& c) {
    return vat_classes_json(c.core.lookups.vat_classes, c.core.settings.default_vat_class);
}

// ---- Goods received notes ----

Result<std::string> grn_list_command(Locked& c) {
    auto list = grn_list(c.core.db);
    if (!list) return fail(list.error());
    return json::to_json(*list);
}

// New and loaded notes both go through respond_grn_doc, so the page gets the same shape either
// way.
Result<std::string> grn_new_command(Locked& c) {
    return respond_grn_doc(new_grn(c.core));
}

Result<std::string> grn_get_command(Locked& c, I64 id) {
    return respond_grn_doc(db::load_grn(c.core.db, id));
}

// serialize_grn_line appends to an empty string, so the answer is that one line's JSON alone.
Result<std::string> grn_line_for_command(Locked& c, I64 product_id) {
    auto line = grn_line_from_product(c.core, product_id);
    if (!line) return fail(line.error());
    std::string out;
    serialize_grn_line(*line, out);
    return out;
}

// An unknown code is not an error: the optional comes back empty and the answer is null, while a
// failed lookup fails.
Result<std::string> grn_line_for_code_command(Locked& c, Text code) {
    auto line = grn_line_for_code(c.core, code);
    if (!line) return fail(line.error());
    if (!*line) return std::string("null");
    std::string out;
    serialize_grn_line(**line, out);
    return out;
}

// The answer is reloaded by the saved id, so the page gets what was stored rather than what it
// sent; this toast leaves core.changed alone, unlike saved().
Result<std::string> grn_save_command(Locked& c, GrnDoc doc) {
    auto id = save_valid_grn(c.core, doc);
    if (!id) return fail(id.error());
    queue_toast(c.core, std::string(tr("Saved")), true);
    return respond_grn_doc(db::load_grn(c.core.db, *id));
}

// The document is handed over to post_grn; its outcome is shaped by respond_grn_doc as for a
// loaded note.
Result<std::string> grn_post_command(Locked& c, GrnDoc doc) {
    return respond_grn_doc(post_grn(c.core, std::move(doc)));
}

// No toast and no refresh follow a deleted draft.
Result<std::string> grn_delete_command(Locked& c, I64 id) {
    if (auto r = delete_grn_draft(c.core.db, id); !r) return fail(r.error());
    return std::string("null");
}

// The note as it stands on the page (not validated, not saved) written into the grn folder,
// with the supplier's current name.
Result<std::filesystem::path> write_grn_pdf(Core& core, const GrnDoc& doc) {
    // A copy, so the supplier name can be replaced without touching the caller's document.
    GrnHeader header = doc.header;
    header.supplier_name = grn_output_supplier_name(core, header);
    return pdf::render_grn_pdf(header, doc.lines, core.settings.shop_name, core.data_dir / "grn");
}

Result<std::string> grn_pdf_command(Locked& c, GrnDoc doc) {
    auto path = write_grn_pdf(c.core, doc);
    if (!path) return fail(path.error());
    // The viewer is started once Core is released.
    c.then_unlocked([file = path->string()]() -> Result<std::string> {
        // A failing opener reports its error from this deferred step; the PDF stays written either
        // way.
        if (auto r = platform::open_with_system(file); !r) return fail(r.error());
        return std::string("null");
    });
    return std::string("null");
}

// `to` is the checked, trimmed address.
Result<std::string> grn_email_command(Locked& c, GrnDoc doc, Text to) {
    auto path = write_grn_pdf(c.core, doc);
    if (!path) return fail(path.error());
    const std::string& shop = c.core.settings.shop_name;
    // The title serves both the subject, followed by an en dash and the shop name, and the body's
    // attachment line.
    const std::string title = tr_fmt("Goods received note {0}", {doc.header.number});
    std::string subject = title + " – " + shop;
    std::string body =
        tr_fmt("Hello,\n\nplease find attached: {0}.\n\nKind regards,\n{1}", {title, shop});
    // The command answers null as soon as the send is started; how the sending ends is left to
    // start_mail_send.
    start_mail_send(c.core, c.handle, c.app, *path, to, std::move(subject), std::move(body));
    return std::string("null");
}

// grn_email checks the address before it takes the lock: a bad address is answered at once,
// with nothing written and no refresh.
Entry grn_email_entry() {
    // locked supplies the name, refresh flag and argument keys; run is then replaced so the
    // address check happens before any locking.
    Entry e =
        locked("grn_email", refresh, grn_email_command, key<GrnDoc>("doc"), key<Text>("email"));
    e.run = [](const CoreHandle& core, CommandCall& call) {
        // The arguments come back in the order of the type list, so get<0> is the document and
        // get<1> the address.
        auto args = read_args<GrnDoc, Text>("grn_email", call, {"doc", "email"});
        if (!args) return answer(call, fail(args.error()));
        // Surrounding white space is dropped before the check, and this trimmed text is the one
        // mailed to.
        std::string to(trim_white_space(std::get<1>(*args)));
        if (!mail::check_address(to))
            return answer(call, fail(std::string(tr("Invalid e-mail address"))));
        // The lambda runs under the lock and moves the document and address out of args, which
        // lives until run returns.
        run_locked("grn_email", core, call, refresh, [&](Locked& ctx) {
            return grn_email_command(ctx, std::move(std::get<0>(*args)), std::move(to));
        });
    };
    return e;
}

}  // namespace

// The trailing comments list the command names that the grouped add functions register.
void add_backoffice_commands(CommandTable& t) {
    t.add(locked("products_admin", no_refresh, products_admin_command, key<Text>("filter")));
    t.add(locked("product_save", refresh, product_save_command, key<ProductIn>("product")));
    t.add(locked("product_delete", refresh, product_delete_command, key<I64>("id")));
    t.add(locked("product_set_price", refresh, product_set_price_command, key<I64>("id"),
                 key<I64>("price")));
    t.add(locked("categories", no_refresh, categories_command));
    t.add(locked("categories_save", refresh, categories_save_command,
                 key<std::vector<db::Category>>("list"), key<IdList>("deleted")));
    t.add(locked("vat_classes", no_refresh, vat_classes_command));
    t.add(stock_recalculate_entry());
    add_people_commands(t);  // customers_all, customer_save, sellers, seller_select/save/delete
    t.add(locked("grn_list", no_refresh, grn_list_command));
    t.add(locked("grn_new", no_refresh, grn_new_command));
    t.add(locked("grn_get", no_refresh, grn_get_command, key<I64>("id")));
    t.add(locked("grn_line_for", no_refresh, grn_line_for_command, key<I64>("product_id")));
    t.add(locked("grn_line_for_code", no_refresh, grn_line_for_code_command, key<Text>("code")));
    t.add(locked("grn_save", refresh, grn_save_command, key<GrnDoc>("doc")));
    t.add(locked("grn_post", refresh, grn_post_command, key<GrnDoc>("doc")));
    t.add(locked("grn_delete", no_refresh, grn_delete_command, key<I64>("id")));
    t.add(locked("grn_pdf", no_refresh, grn_pdf_command, key<GrnDoc>("doc")));
    t.add(grn_email_entry());
    add_writeoff_commands(t);     // wo_reasons, wo_list, wo_new, wo_get, wo_line_for, wo_save,
                                  // wo_post, wo_delete, wo_pdf, wo_email
    add_invoice_commands(t);      // invoice_list, _new, _get, _line_for, _save, _issue, _delete
    add_report_sales_command(t);  // report_sales
    t.add(report_stock_entry());
    add_report_output_commands(t);  // report_pdf, report_email
}

}  // namespace kestrova
