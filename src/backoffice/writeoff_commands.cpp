/*
 * Registers the write-off commands and turns each result into a reply. wo_reasons runs without the
 * lock and reads no database. The other commands take the Core lock, call the functions of
 * writeoff.h and answer with JSON of a document, list or line, or with "null". Saving, posting and
 * mailing ask for a refresh. wo_save queues its own toast, while posting gets its toast from
 * post_writeoff. wo_pdf and wo_email render the document as sent, and wo_email checks its address
 * before taking the lock.
 */
#include "backoffice/writeoff_commands.h"

#include <cstdint>
#include <string>
#include <vector>

#include "backoffice/writeoff.h"
#include "core/refresh.h"
#include "db/loaders.h"
#include "documents/mail/address.h"
#include "documents/pdf/writeoff_pdf.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "json/record.h"
#include "models/documents.h"
#include "models/writeoff_reason.h"
#include "platform/opener.h"
#include "pos/mail_jobs.h"

namespace kestrova {

namespace {

using I64 = std::int64_t;
using Text = std::string;

constexpr bool refresh = true;
constexpr bool no_refresh = false;

// A reason as the page's list shows it, the label in the interface language.
struct ReasonOut {
    std::string key;
    std::string label;
};

// Both fields are required, so every entry of the reasons list carries a key and a label.
const auto& json_spec(json::Tag<ReasonOut>) {
    static const auto spec =
        json::record<ReasonOut>("struct ReasonOut", json::required("key", &ReasonOut::key),
                                json::required("label", &ReasonOut::label));
    return spec;
}

// The labels are translated on every call, so they follow the current interface language.
Result<std::string> wo_reasons_command(const ShellHandle&) {
    std::vector<ReasonOut> out;
    for (const WriteoffReason& r : writeoff_reasons())
        out.push_back({std::string(r.key), std::string(tr(r.label))});
    return json::to_json(out);
}

Result<std::string> wo_list_command(Locked& c) {
    auto list = writeoff_list(c.core.db);
    if (!list) return fail(list.error());
    return json::to_json(*list);
}

Result<std::string> wo_new_command(Locked& c) {
    return respond_writeoff_doc(new_writeoff(c.core.db));
}

Result<std::string> wo_get_command(Locked& c, I64 id) {
    return respond_writeoff_doc(db::load_writeoff(c.core.db, id));
}

Result<std::string> wo_line_for_command(Locked& c, I64 product_id) {
    auto line = writeoff_line_from_product(c.core.db, product_id);
    if (!line) return fail(line.error());
    std::string out;
    serialize_writeoff_line(*line, out);
    return out;
}

Result<std::string> wo_save_command(Locked& c, WriteoffDoc doc) {
    auto id = save_valid_writeoff(c.core.db, doc);
    if (!id) return fail(id.error());
    // Shown by the refresh even when reading the document back fails.
    queue_toast(c.core, std::string(tr("Saved")), true);
    return respond_writeoff_doc(db::load_writeoff(c.core.db, *id));
}

Result<std::string> wo_post_command(Locked& c, WriteoffDoc doc) {
    return respond_writeoff_doc(post_writeoff(c.core, std::move(doc)));
}

Result<std::string> wo_delete_command(Locked& c, I64 id) {
    if (auto r = delete_writeoff_draft(c.core.db, id); !r) return fail(r.error());
    // A deletion answers JSON null instead of a document.
    return std::string("null");
}

// The write-off as it stands on the page (neither checked nor saved).
Result<std::filesystem::path> write_writeoff_pdf(Core& core, const WriteoffDoc& doc) {
    // Renders from the shop settings and the data directory and returns the file's path, which pdf
    // and email then use.
    return pdf::render_writeoff_pdf(doc.header, doc.lines, core.settings, core.data_dir);
}

Result<std::string> wo_pdf_command(Locked& c, WriteoffDoc doc) {
    auto path = write_writeoff_pdf(c.core, doc);
    if (!path) return fail(path.error());
    // The viewer is started once Core is released.
    c.then_unlocked([file = path->string()]() -> Result<std::string> {
        if (auto r = platform::open_with_system(file); !r) return fail(r.error());
        return std::string("null");
    });
    // Answers null at once; a failure to open the viewer belongs to the closure's own result.
    return std::string("null");
}

// `to` is the checked, trimmed address.
Result<std::string> wo_email_command(Locked& c, WriteoffDoc doc, Text to) {
    auto path = write_writeoff_pdf(c.core, doc);
    if (!path) return fail(path.error());
    const std::string& shop = c.core.settings.shop_name;
    // For number 12 and shop name S, the subject reads "Goods write-off 12 – S", with the first
    // words translated.
    const std::string label = std::string(tr("Goods write-off")) + " " + doc.header.number;
    std::string subject = label + " – " + shop;
    std::string body =
        tr_fmt("Hello,\n\nplease find attached: {0}.\n\nKind regards,\n{1}", {label, shop});
    // The command answers null as soon as the send has been started.
    start_mail_send(c.core, c.handle, c.app, *path, to, std::move(subject), std::move(body));
    return std::string("null");
}

// wo_email checks the address before it takes the lock: a bad address is answered at once,
// with nothing written and no refresh.
Entry wo_email_entry() {
    Entry e =
        locked("wo_email", refresh, wo_email_command, key<WriteoffDoc>("doc"), key<Text>("email"));
    // Replaces the entry's run so that the arguments are read and the address is checked before
    // run_locked takes the lock.
    e.run = [](const CoreHandle& core, CommandCall& call) {
        auto args = read_args<WriteoffDoc, Text>("wo_email", call, {"doc", "email"});
        if (!args) return answer(call, fail(args.error()));
        // The address is trimmed before the check, and the trimmed form is the one used for
        // sending.
        std::string to(trim_white_space(std::get<1>(*args)));
        if (!mail::check_address(to))
            return answer(call, fail(std::string(tr("Invalid e-mail address"))));
        run_locked("wo_email", core, call, refresh, [&](Locked& ctx) {
            return wo_email_command(ctx, std::move(std::get<0>(*args)), std::move(to));
        });
    };
    return e;
}

}  // namespace

// wo_email is added through its own entry so that its early address check is kept.
void add_writeoff_commands(CommandTable& t) {
    t.add(free_cmd("wo_reasons", wo_reasons_command));
    t.add(locked("wo_list", no_refresh, wo_list_command));
    t.add(locked("wo_new", no_refresh, wo_new_command));
    t.add(locked("wo_get", no_refresh, wo_get_command, key<I64>("id")));
    t.add(locked("wo_line_for", no_refresh, wo_line_for_command, key<I64>("product_id")));
    t.add(locked("wo_save", refresh, wo_save_command, key<WriteoffDoc>("doc")));
    t.add(locked("wo_post", refresh, wo_post_command, key<WriteoffDoc>("doc")));
    t.add(locked("wo_delete", no_refresh, wo_delete_command, key<I64>("id")));
    t.add(locked("wo_pdf", no_refresh, wo_pdf_command, key<WriteoffDoc>("doc")));
    t.add(wo_email_entry());
}

}  // namespace kestrova
