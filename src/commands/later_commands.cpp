#include "commands/later_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/lookups.h"
#include "models/documents.h"
#include "models/lists.h"
#include "models/product_in.h"
#include "models/settings.h"

namespace kestrova {

namespace {

using I64 = std::int64_t;
using Index = std::uint64_t;
using Size = std::uint32_t;
using Text = std::string;
using OptText = std::optional<std::string>;
using OptI64 = std::optional<std::int64_t>;
using IdList = std::vector<std::int64_t>;
constexpr auto L = CommandMode::locked;
constexpr auto F = CommandMode::free;
constexpr auto A = CommandMode::async;

}  // namespace

void add_output_commands(CommandTable& t) {
    t.add(later("fiscal_resend", L, true, key<I64>("id")));
    t.add(later("fiscal_action", L, true, key<Text>("action"), key<FiscalSettings>("fiscal")));
    t.add(later("cert_files", L, false));
    t.add(later("sale_receipt", L, true, key<I64>("id")));
    t.add(later("receipt_test", L, true, key<Settings>("settings")));
    t.add(later("receipt_printers", A, false));
    t.add(later("smtp_test", L, true));
}

void add_admin_commands(CommandTable& t) {
    t.add(later("settings_get", L, false));
    t.add(later("settings_save", L, true, key<Settings>("settings"),
                key<std::vector<db::VatClass>>("vat_rows"), key<IdList>("deleted_vat"),
                key<Index>("default_index")));
    t.add(later("logo_get", L, false));
    t.add(later("logo_save", L, true, key<Text>("png_b64"), key<Text>("rgb_b64"),
                key<Size>("width"), key<Size>("height")));
    t.add(later("logo_remove", L, true));
    t.add(later("update_check", A, false));
    t.add(later("update_install", A, false, key<Text>("url"), key<Text>("version")));
    t.add(later("update_skip", L, false, key<Text>("version")));
    t.add(later("banner_html", A, false));
    t.add(later("vies_lookup", A, false, key<Text>("vat"), key<OptText>("country")));
    t.add(later("open_folder", L, false, key<Text>("which")));
    t.add(later("open_url", F, false, key<Text>("url")));
    t.add(later("db_tables", L, false));
    t.add(later("db_browse", L, false, key<Text>("table"), key<Text>("filter"), key<I64>("page")));
    t.add(later("db_sql", L, true, key<Text>("sql")));
    t.add(later("db_insert_row", L, true, key<Text>("table"), key<std::vector<FieldIn>>("fields")));
    t.add(later("db_update_row", L, true, key<Text>("table"), key<I64>("rowid"),
                key<std::vector<FieldIn>>("fields")));
    t.add(later("db_delete_row", L, true, key<Text>("table"), key<I64>("rowid")));
    t.add(later("data_reset", L, true, key<Text>("confirm")));
}

}  // namespace kestrova
