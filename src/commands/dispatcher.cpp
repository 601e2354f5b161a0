#include "commands/dispatcher.h"

#include <array>

#include "commands/dispatch_frame.h"
#include "commands/start_commands.h"
#include "commands/task_pool.h"
#include "i18n/i18n.h"
#include "json/record.h"
#include "models/pos_view.h"
#include "pos/cart.h"
#include "pos/refresh.h"
#include "pos/view.h"
#include "server/connect.h"

#ifndef KESTROVA_VERSION
#define KESTROVA_VERSION "0.2.1"
#endif

namespace kestrova {

std::string not_available_text(std::string_view command) {
    return "The command " + std::string(command) + " is not available yet";
}

std::string_view program_version() { return KESTROVA_VERSION; }

namespace dispatch {

void answer(const CommandCall& call, Result<std::string> outcome) {
    if (outcome) {
        call.reply.resolve(std::move(*outcome));
    } else {
        call.reply.reject(std::move(outcome.error()));
    }
}

void run_locked(std::string_view name, const CoreHandle& core, CommandCall& call, bool refresh,
                const std::function<Result<std::string>(Locked&)>& body) {
    if (!core) {
        // Start-up registers Core before the first call; reaching this is a wiring fault.
        return answer(call, fail("state not registered for field `state` of command `" + std::string(name) + "`"));
    }
    Result<std::string> out;
    {
        auto guard = lock_core(*core);
        if (!guard) return answer(call, fail(guard.error()));
        try {
            Locked ctx{**guard, call.app};
            out = body(ctx);
            if (refresh && ctx.refresh) emit_pos_changed(call.app, **guard);
        } catch (...) {
            // A handler that fails abnormally leaves Core in an unknown state: poison it.
            guard->poison();
            out = fail(std::string(poisoned_lock_text));
        }
    }  // unlocked before the answer goes out
    answer(call, std::move(out));
}

void run_async(std::function<void()> task) { run_blocking(std::move(task)); }

}  // namespace dispatch

namespace {

using namespace dispatch;
using dispatch::key;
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

Result<std::string> view_of(const Core& core) { return json::to_json(build_pos_view(core)); }

std::vector<Entry> build_table() {
    std::vector<Entry> t;
    t.reserve(91);
    // Start-up, view and cart.
    t.push_back(locked("boot", false, [](Locked& c) -> Result<std::string> { return boot_json(c.core); }));
    t.push_back(locked("set_language", true, [](Locked& c, Text code) -> Result<std::string> {
        set_language(c.core, code);
        return std::string("null");
    }, key<Text>("code")));
    t.push_back(locked("pos_state", true, [](Locked& c) { return view_of(c.core); }));
    t.push_back(locked("pos_products", false, [](Locked& c, Text search) -> Result<std::string> {
        return json::to_json(pos_products(c.core, search));
    }, key<Text>("search")));
    t.push_back(locked("cart_scan", true, [](Locked& c, Text code) -> Result<std::string> {
        return std::string(cart_scan(c.core, code) ? "true" : "false");
    }, key<Text>("code")));
    t.push_back(locked("cart_add", true, [](Locked& c, I64 id) {
        cart_add(c.core, id);
        return view_of(c.core);
    }, key<I64>("product_id")));
    t.push_back(locked("cart_inc", true, [](Locked& c, Index idx) {
        cart_inc(c.core, idx);
        return view_of(c.core);
    }, key<Index>("idx")));
    t.push_back(locked("cart_dec", true, [](Locked& c, Index idx) {
        cart_dec(c.core, idx);
        return view_of(c.core);
    }, key<Index>("idx")));
    t.push_back(locked("cart_remove", true, [](Locked& c, Index idx) {
        cart_remove(c.core, idx);
        return view_of(c.core);
    }, key<Index>("idx")));
    t.push_back(locked("cart_clear", true, [](Locked& c) {
        cart_clear(c.core);
        return view_of(c.core);
    }));
    t.push_back(locked("cart_set_price", true, [](Locked& c, Index idx, Text text) {
        cart_set_price(c.core, idx, text);
        return view_of(c.core);
    }, key<Index>("idx"), key<Text>("text")));
    t.push_back(locked("set_customer", true, [](Locked& c, OptI64 id) {
        set_customer(c.core, id);
        return view_of(c.core);
    }, key<OptI64>("customer_id")));
    t.push_back(locked("set_discount", true, [](Locked& c, Text text, bool pct) -> Result<std::string> {
        if (auto r = set_discount(c.core, text, pct); !r) return fail(r.error());
        return view_of(c.core);
    }, key<Text>("text"), key<bool>("pct")));
    t.push_back(locked("payment_open", true, [](Locked& c, bool open) -> Result<std::string> {
        set_payment_open(c.core, open);
        return std::string("null");
    }, key<bool>("open")));

    // Checkout and sale history.
    t.push_back(later("complete_sale", L, true, key<Text>("method"), key<Text>("tendered"), key<Text>("output"),
                      key<OptText>("email")));
    t.push_back(later("sales_list", L, false));
    t.push_back(later("sale_pdf", L, true, key<I64>("id")));
    t.push_back(later("sale_email", L, true, key<I64>("id"), key<Text>("to")));

    // Back office.
    t.push_back(later("products_admin", L, false, key<Text>("filter")));
    t.push_back(later("product_save", L, true, key<ProductIn>("product")));
    t.push_back(later("product_delete", L, true, key<I64>("id")));
    t.push_back(later("product_set_price", L, true, key<I64>("id"), key<I64>("price")));
    t.push_back(later("categories", L, false));
    t.push_back(later("categories_save", L, true, key<std::vector<db::Category>>("list"), key<IdList>("deleted")));
    t.push_back(later("vat_classes", L, false));
    t.push_back(later("stock_recalculate", L, true));
    t.push_back(later("customers_all", L, false));
    t.push_back(later("customer_save", L, true, key<db::Customer>("customer"), key<bool>("select_new")));
    t.push_back(later("sellers", L, false));
    t.push_back(later("seller_select", L, true, key<OptI64>("id")));
    t.push_back(later("seller_save", L, true, key<db::Seller>("seller")));
    t.push_back(later("seller_delete", L, true, key<I64>("id")));
    t.push_back(later("grn_list", L, false));
    t.push_back(later("grn_new", L, false));
    t.push_back(later("grn_get", L, false, key<I64>("id")));
    t.push_back(later("grn_line_for", L, false, key<I64>("product_id")));
    t.push_back(later("grn_line_for_code", L, false, key<Text>("code")));
    t.push_back(later("grn_save", L, true, key<GrnDoc>("doc")));
    t.push_back(later("grn_post", L, true, key<GrnDoc>("doc")));
    t.push_back(later("grn_delete", L, false, key<I64>("id")));
    t.push_back(later("grn_pdf", L, false, key<GrnDoc>("doc")));
    t.push_back(later("grn_email", L, true, key<GrnDoc>("doc"), key<Text>("email")));
    t.push_back(later("wo_reasons", F, false));
    t.push_back(later("wo_list", L, false));
    t.push_back(later("wo_new", L, false));
    t.push_back(later("wo_get", L, false, key<I64>("id")));
    t.push_back(later("wo_line_for", L, false, key<I64>("product_id")));
    t.push_back(later("wo_save", L, true, key<WriteoffDoc>("doc")));
    t.push_back(later("wo_post", L, true, key<WriteoffDoc>("doc")));
    t.push_back(later("wo_delete", L, false, key<I64>("id")));
    t.push_back(later("wo_pdf", L, false, key<WriteoffDoc>("doc")));
    t.push_back(later("wo_email", L, true, key<WriteoffDoc>("doc"), key<Text>("email")));
    t.push_back(later("invoice_list", L, false));
    t.push_back(later("invoice_new", F, false));
    t.push_back(later("invoice_get", L, false, key<I64>("id")));
    t.push_back(later("invoice_line_for", L, false, key<I64>("product_id")));
    t.push_back(later("invoice_save", L, true, key<InvoiceDoc>("doc")));
    t.push_back(later("invoice_issue", L, true, key<InvoiceDoc>("doc"), key<Text>("output"), key<OptText>("email")));
    t.push_back(later("invoice_delete", L, false, key<I64>("id")));
    t.push_back(later("report_sales", L, false, key<Text>("from"), key<Text>("to")));
    t.push_back(later("report_stock", L, false, key<OptText>("date")));
    t.push_back(later("report_pdf", L, false, key<Text>("kind"), key<Text>("from"), key<Text>("to"),
                      key<OptText>("date"), key<bool>("products")));
    t.push_back(later("report_email", L, true, key<Text>("kind"), key<Text>("from"), key<Text>("to"),
                      key<OptText>("date"), key<bool>("products"), key<Text>("email")));

    // Fiscal verification, documents and output.
    t.push_back(later("fiscal_resend", L, true, key<I64>("id")));
    t.push_back(later("fiscal_action", L, true, key<Text>("action"), key<FiscalSettings>("fiscal")));
    t.push_back(later("cert_files", L, false));
    t.push_back(later("sale_receipt", L, true, key<I64>("id")));
    t.push_back(later("receipt_test", L, true, key<Settings>("settings")));
    t.push_back(later("receipt_printers", A, false));
    t.push_back(later("smtp_test", L, true));

    // The LAN server's links.
    t.push_back(locked("connect_info", false, [](Locked& c) -> Result<std::string> {
        const Core& core = c.core;
        if (!core.server_status || !core.work_token) return fail(std::string("The LAN server is not set up"));
        return json::to_json(server::connect_info(core.server_url, *core.server_status, *core.work_token));
    }));
    t.push_back(locked("connect_new_token", true, [](Locked& c) -> Result<std::string> {
        Core& core = c.core;
        if (!core.server_status || !core.work_token) return fail(std::string("The LAN server is not set up"));
        auto info = server::connect_new_token(core.server_url, *core.server_status, *core.work_token);
        queue_toast(core, std::string(tr(server::kNewWorkLinkMessage)), true);
        return json::to_json(info);
    }));

    // Administration and online services.
    t.push_back(later("settings_get", L, false));
    t.push_back(later("settings_save", L, true, key<Settings>("settings"), key<std::vector<db::VatClass>>("vat_rows"),
                      key<IdList>("deleted_vat"), key<Index>("default_index")));
    t.push_back(later("logo_get", L, false));
    t.push_back(later("logo_save", L, true, key<Text>("png_b64"), key<Text>("rgb_b64"), key<Size>("width"),
                      key<Size>("height")));
    t.push_back(later("logo_remove", L, true));
    t.push_back(later("update_check", A, false));
    t.push_back(later("update_install", A, false, key<Text>("url"), key<Text>("version")));
    t.push_back(later("update_skip", L, false, key<Text>("version")));
    t.push_back(later("banner_html", A, false));
    t.push_back(later("vies_lookup", A, false, key<Text>("vat"), key<OptText>("country")));
    t.push_back(later("open_folder", L, false, key<Text>("which")));
    t.push_back(later("open_url", F, false, key<Text>("url")));
    t.push_back(later("db_tables", L, false));
    t.push_back(later("db_browse", L, false, key<Text>("table"), key<Text>("filter"), key<I64>("page")));
    t.push_back(later("db_sql", L, true, key<Text>("sql")));
    t.push_back(later("db_insert_row", L, true, key<Text>("table"), key<std::vector<FieldIn>>("fields")));
    t.push_back(later("db_update_row", L, true, key<Text>("table"), key<I64>("rowid"),
                      key<std::vector<FieldIn>>("fields")));
    t.push_back(later("db_delete_row", L, true, key<Text>("table"), key<I64>("rowid")));
    t.push_back(later("data_reset", L, true, key<Text>("confirm")));
    return t;
}

constexpr std::size_t kMaxNameLength = 17;

struct Table {
    std::vector<Entry> entries;
    // Entries by name length; only 4 and 6..17 hold names.
    std::array<std::vector<const Entry*>, kMaxNameLength + 1> by_length;

    Table() : entries(build_table()) {
        for (const Entry& e : entries) by_length[e.info.name.size()].push_back(&e);
    }
};

const Table& table() {
    static const Table t;
    return t;
}

const Entry* find(std::string_view name) {
    if (name.size() > kMaxNameLength) return nullptr;
    for (const Entry* e : table().by_length[name.size()])
        if (e->info.name == name) return e;
    return nullptr;
}

}  // namespace

std::vector<CommandInfo> command_infos() {
    std::vector<CommandInfo> out;
    for (const Entry& e : table().entries) out.push_back(e.info);
    return out;
}

bool dispatch_command(const CoreHandle& core, CommandCall call) {
    const Entry* e = find(call.name);
    if (!e) return false;
    e->run(core, call);
    return true;
}

InvokeHandler make_invoke_handler(CoreHandle core) {
    return [core = std::move(core)](CommandCall call) { return dispatch_command(core, std::move(call)); };
}

}  // namespace kestrova
