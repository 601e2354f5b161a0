#include "backoffice/backoffice_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backoffice/catalogue.h"
#include "backoffice/people.h"
#include "core/refresh.h"
#include "db/lookups.h"
#include "i18n/i18n.h"
#include "json/record.h"
#include "models/documents.h"
#include "models/lists.h"
#include "models/product_in.h"

namespace kestrova {

namespace {

using I64 = std::int64_t;
using Text = std::string;
using OptText = std::optional<std::string>;
using OptI64 = std::optional<std::int64_t>;
using IdList = std::vector<std::int64_t>;
constexpr auto L = CommandMode::locked;
constexpr auto F = CommandMode::free;

constexpr bool refresh = true;
constexpr bool no_refresh = false;

// A change the page must reload: its message, then the changed flag for the refresh.
void saved(Core& core, std::string_view message) {
    queue_toast(core, std::string(tr(message)), true);
    core.changed = true;
}

Result<std::string> products_admin_command(Locked& c, Text filter) {
    return products_admin(c.core, filter);
}

Result<std::string> product_save_command(Locked& c, ProductIn product) {
    auto id = save_product(c.core.db, product);
    if (!id) return fail(id.error());
    saved(c.core, "Product saved");
    return std::to_string(*id);
}

Result<std::string> product_delete_command(Locked& c, I64 id) {
    if (auto r = retire_product(c.core.db, id); !r) return fail(r.error());
    saved(c.core, "Product deleted");
    return std::string("null");
}

Result<std::string> product_set_price_command(Locked& c, I64 id, I64 price) {
    if (auto r = set_product_price(c.core.db, id, price); !r) return fail(r.error());
    saved(c.core, "Product saved");
    return std::string("null");
}

Result<std::string> categories_command(Locked& c) {
    return json::to_json(c.core.lookups.categories);
}

Result<std::string> categories_save_command(Locked& c, std::vector<db::Category> list,
                                            IdList deleted) {
    if (auto r = save_categories(c.core.db, list, deleted); !r) return fail(r.error());
    auto reloaded = db::load_categories(c.core.db);
    c.core.lookups.categories = reloaded ? std::move(*reloaded) : std::vector<db::Category>{};
    saved(c.core, "Categories saved");
    return std::string("null");
}

Result<std::string> vat_classes_command(Locked& c) {
    return vat_classes_json(c.core.lookups.vat_classes, c.core.settings.default_vat_class);
}

}  // namespace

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
    // Not built yet: their arguments are read exactly and they answer "not available yet".
    t.add(later("stock_recalculate", L, true));
    add_people_commands(t);  // customers_all, customer_save, sellers, seller_select/save/delete
    t.add(later("grn_list", L, false));
    t.add(later("grn_new", L, false));
    t.add(later("grn_get", L, false, key<I64>("id")));
    t.add(later("grn_line_for", L, false, key<I64>("product_id")));
    t.add(later("grn_line_for_code", L, false, key<Text>("code")));
    t.add(later("grn_save", L, true, key<GrnDoc>("doc")));
    t.add(later("grn_post", L, true, key<GrnDoc>("doc")));
    t.add(later("grn_delete", L, false, key<I64>("id")));
    t.add(later("grn_pdf", L, false, key<GrnDoc>("doc")));
    t.add(later("grn_email", L, true, key<GrnDoc>("doc"), key<Text>("email")));
    t.add(later("wo_reasons", F, false));
    t.add(later("wo_list", L, false));
    t.add(later("wo_new", L, false));
    t.add(later("wo_get", L, false, key<I64>("id")));
    t.add(later("wo_line_for", L, false, key<I64>("product_id")));
    t.add(later("wo_save", L, true, key<WriteoffDoc>("doc")));
    t.add(later("wo_post", L, true, key<WriteoffDoc>("doc")));
    t.add(later("wo_delete", L, false, key<I64>("id")));
    t.add(later("wo_pdf", L, false, key<WriteoffDoc>("doc")));
    t.add(later("wo_email", L, true, key<WriteoffDoc>("doc"), key<Text>("email")));
    t.add(later("invoice_list", L, false));
    t.add(later("invoice_new", F, false));
    t.add(later("invoice_get", L, false, key<I64>("id")));
    t.add(later("invoice_line_for", L, false, key<I64>("product_id")));
    t.add(later("invoice_save", L, true, key<InvoiceDoc>("doc")));
    t.add(later("invoice_issue", L, true, key<InvoiceDoc>("doc"), key<Text>("output"),
                key<OptText>("email")));
    t.add(later("invoice_delete", L, false, key<I64>("id")));
    t.add(later("report_sales", L, false, key<Text>("from"), key<Text>("to")));
    t.add(later("report_stock", L, false, key<OptText>("date")));
    t.add(later("report_pdf", L, false, key<Text>("kind"), key<Text>("from"), key<Text>("to"),
                key<OptText>("date"), key<bool>("products")));
    t.add(later("report_email", L, true, key<Text>("kind"), key<Text>("from"), key<Text>("to"),
                key<OptText>("date"), key<bool>("products"), key<Text>("email")));
}

}  // namespace kestrova
