// The dispatcher: its table of commands, name selection, argument reading and its own texts.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "models/documents.h"
#include "models/product_in.h"
#include "support.h"

using namespace kestrova;
using kestrova::test::Backend;

namespace {

// One expected table entry: name, lock mode, whether the command triggers a refresh, and its
// arguments in kCommands' text form.
struct Row {
    std::string_view name;
    std::string_view mode;
    bool refresh;
    std::string_view args;  // "key:type,key:type"
};

// The commands as the page knows them: name, mode, refresh, argument keys and types in order.
const Row kCommands[] = {
    {"boot", "locked", false, ""},
    {"set_language", "locked", true, "code:text"},
    {"pos_state", "locked", true, ""},
    {"pos_products", "locked", false, "search:text"},
    {"cart_scan", "locked", true, "code:text"},
    {"cart_add", "locked", true, "product_id:integer"},
    {"cart_inc", "locked", true, "idx:index"},
    {"cart_dec", "locked", true, "idx:index"},
    {"cart_remove", "locked", true, "idx:index"},
    {"cart_clear", "locked", true, ""},
    {"cart_set_price", "locked", true, "idx:index,text:text"},
    {"set_customer", "locked", true, "customer_id:optional integer"},
    {"set_discount", "locked", true, "text:text,pct:flag"},
    {"payment_open", "locked", true, "open:flag"},
    {"complete_sale", "locked", true, "method:text,tendered:text,output:text,email:optional text"},
    {"sales_list", "locked", false, ""},
    {"sale_pdf", "locked", true, "id:integer"},
    {"sale_email", "locked", true, "id:integer,to:text"},
    {"products_admin", "locked", false, "filter:text"},
    {"product_save", "locked", true, "product:ProductIn"},
    {"product_delete", "locked", true, "id:integer"},
    {"product_set_price", "locked", true, "id:integer,price:integer"},
    {"categories", "locked", false, ""},
    {"categories_save", "locked", true, "list:list of Category,deleted:list of integers"},
    {"vat_classes", "locked", false, ""},
    {"stock_recalculate", "locked", true, ""},
    {"customers_all", "locked", false, ""},
    {"customer_save", "locked", true, "customer:Customer,select_new:flag"},
    {"sellers", "locked", false, ""},
    {"seller_select", "locked", true, "id:optional integer"},
    {"seller_save", "locked", true, "seller:Seller"},
    {"seller_delete", "locked", true, "id:integer"},
    {"grn_list", "locked", false, ""},
    {"grn_new", "locked", false, ""},
    {"grn_get", "locked", false, "id:integer"},
    {"grn_line_for", "locked", false, "product_id:integer"},
    {"grn_line_for_code", "locked", false, "code:text"},
    {"grn_save", "locked", true, "doc:GrnDoc"},
    {"grn_post", "locked", true, "doc:GrnDoc"},
    {"grn_delete", "locked", false, "id:integer"},
    {"grn_pdf", "locked", false, "doc:GrnDoc"},
    {"grn_email", "locked", true, "doc:GrnDoc,email:text"},
    {"wo_reasons", "free", false, ""},
    {"wo_list", "locked", false, ""},
    {"wo_new", "locked", false, ""},
    {"wo_get", "locked", false, "id:integer"},
    {"wo_line_for", "locked", false, "product_id:integer"},
    {"wo_save", "locked", true, "doc:WriteoffDoc"},
    {"wo_post", "locked", true, "doc:WriteoffDoc"},
    {"wo_delete", "locked", false, "id:integer"},
    {"wo_pdf", "locked", false, "doc:WriteoffDoc"},
    {"wo_email", "locked", true, "doc:WriteoffDoc,email:text"},
    {"invoice_list", "locked", false, ""},
    {"invoice_new", "free", false, ""},
    {"invoice_get", "locked", false, "id:integer"},
    {"invoice_line_for", "locked", false, "product_id:integer"},
    {"invoice_save", "locked", true, "doc:InvoiceDoc"},
    {"invoice_issue", "locked", true, "doc:InvoiceDoc,output:text,email:optional text"},
    {"invoice_delete", "locked", false, "id:integer"},
    {"report_sales", "locked", false, "from:text,to:text"},
    {"report_stock", "locked", false, "date:optional text"},
    {"report_pdf", "locked", false, "kind:text,from:text,to:text,date:optional text,products:flag"},
    {"report_email", "locked", true,
     "kind:text,from:text,to:text,date:optional text,products:flag,email:text"},
    {"fiscal_resend", "locked", true, "id:integer"},
    {"fiscal_action", "locked", true, "action:text,fiscal:FiscalSettings"},
    {"cert_files", "locked", false, ""},
    {"sale_receipt", "locked", true, "id:integer"},
    {"receipt_test", "locked", true, "settings:Settings"},
    {"receipt_printers", "async", false, ""},
    {"smtp_test", "locked", true, ""},
    {"connect_info", "locked", false, ""},
    {"connect_new_token", "locked", true, ""},
    {"settings_get", "locked", false, ""},
    {"settings_save", "locked", true,
     "settings:Settings,vat_rows:list of VatClass,deleted_vat:list of "
     "integers,default_index:index"},
    {"logo_get", "locked", false, ""},
    {"logo_save", "locked", true, "png_b64:text,rgb_b64:text,width:size,height:size"},
    {"logo_remove", "locked", true, ""},
    {"update_check", "async", false, ""},
    {"update_install", "async", false, "url:text,version:text"},
    {"update_skip", "locked", false, "version:text"},
    {"banner_html", "async", false, ""},
    {"vies_lookup", "async", false, "vat:text,country:optional text"},
    {"open_folder", "locked", false, "which:text"},
    {"open_url", "free", false, "url:text"},
    {"db_tables", "locked", false, ""},
    {"db_browse", "locked", false, "table:text,filter:text,page:integer"},
    {"db_sql", "locked", true, "sql:text"},
    {"db_insert_row", "locked", true, "table:text,fields:list of FieldIn"},
    {"db_update_row", "locked", true, "table:text,rowid:integer,fields:list of FieldIn"},
    {"db_delete_row", "locked", true, "table:text,rowid:integer"},
    {"data_reset", "locked", true, "confirm:text"},
};

// Turns a mode into the word kCommands uses; "?" for any other value matches no row, so an unknown
// mode fails the comparison.
std::string_view mode_name(CommandMode m) {
    switch (m) {
        case CommandMode::locked:
            return "locked";
        case CommandMode::free:
            return "free";
        case CommandMode::async:
            return "async";
    }
    return "?";
}

// Rebuilds the "key:type,key:type" form from the dispatcher's own ArgInfo, so keys, types and
// their order are checked with one string comparison; a command with no arguments gives "".
std::string args_text(const CommandInfo& c) {
    std::string out;
    for (const ArgInfo& a : c.args) {
        if (!out.empty()) out += ',';
        out += std::string(a.key) + ":" + std::string(a.type);
    }
    return out;
}

}  // namespace

TEST(DispatcherTable, MatchesTheCommandList) {
    const auto infos = command_infos();
    // Pins the count, so adding or removing a command must also change kCommands.
    ASSERT_EQ(std::size(kCommands), 91u);
    ASSERT_EQ(infos.size(), std::size(kCommands));
    // Compared by index, so the dispatcher's order of commands is part of what is checked.
    for (std::size_t i = 0; i < infos.size(); ++i) {
        SCOPED_TRACE(std::string(kCommands[i].name));
        EXPECT_EQ(infos[i].name, kCommands[i].name);
        EXPECT_EQ(mode_name(infos[i].mode), kCommands[i].mode);
        EXPECT_EQ(infos[i].refresh, kCommands[i].refresh);
        EXPECT_EQ(args_text(infos[i]), kCommands[i].args);
    }
    std::set<std::string_view> names;
    for (const auto& c : infos) {
        // Names have 4 letters or 6 to 17; the unknown-name test below probes 5 and 18 letters,
        // just outside that band.
        EXPECT_TRUE(c.name.size() == 4 || (c.name.size() >= 6 && c.name.size() <= 17)) << c.name;
        // insert reports false for a name already in the set, so each name must appear once.
        EXPECT_TRUE(names.insert(c.name).second) << c.name;
    }
}

TEST(Dispatcher, UnknownNamesAreLeftToTheShell) {
    Backend b;
    // Only exact names match: a change of case, an added space, one letter short or long, an
    // 18-letter name, an empty name and a name that goes on past an embedded NUL all miss; the
    // length-taking constructor keeps the NUL, so a lookup that stopped there would find cart_add.
    const std::vector<std::string> names = {"Boot",
                                            "BOOT",
                                            "boot ",
                                            " boot",
                                            "boo",
                                            "boots",
                                            std::string(18, 'a'),
                                            "pos_state_and_more",
                                            "",
                                            std::string("cart_add\0x", 10)};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // No value means the dispatcher did not take the call at all, rather than answering with
        // an error.
        EXPECT_FALSE(b.call(name).has_value());
    }
    EXPECT_TRUE(b.call("boot").has_value());
}

TEST(Dispatcher, ArgumentErrorsAreExact) {
    Backend b;
    struct Case {
        std::string name;
        std::string args;
        std::string error;
    };
    // Every error reads "invalid args `key` for command `name`: " and then the reason. Numbers
    // must be JSON integers within range: -1 is no index, 250.0 and 2e0 are floats even with whole
    // values, the string "3" is not converted, 1 is not a flag, and 4294967296 is one past the u32
    // range.
    const std::vector<Case> cases = {
        {"cart_dec", "{}",
         "invalid args `idx` for command `cart_dec`: command cart_dec missing required key idx"},
        {"cart_dec", R"({"idx":-1})",
         "invalid args `idx` for command `cart_dec`: invalid value: integer `-1`, expected usize"},
        {"cart_dec", R"({"idx":1.5})",
         "invalid args `idx` for command `cart_dec`: invalid type: floating point `1.5`, expected "
         "usize"},
        {"product_set_price", R"({"id":1,"price":250.0})",
         "invalid args `price` for command `product_set_price`: invalid type: floating point "
         "`250.0`, expected i64"},
        {"cart_add", R"({"product_id":"3"})",
         "invalid args `product_id` for command `cart_add`: invalid type: string \"3\", expected "
         "i64"},
        {"cart_add", R"({"product_id":2e0})",
         "invalid args `product_id` for command `cart_add`: invalid type: floating point `2.0`, "
         "expected i64"},
        {"payment_open", R"({"open":1})",
         "invalid args `open` for command `payment_open`: invalid type: integer `1`, expected a "
         "boolean"},
        // only the first failing argument is reported
        {"sale_email", R"({"id":"x"})",
         "invalid args `id` for command `sale_email`: invalid type: string \"x\", expected i64"},
        {"set_discount", R"({"pct":"yes"})",
         "invalid args `text` for command `set_discount`: command set_discount missing required "
         "key text"},
        {"set_language", "{}",
         "invalid args `code` for command `set_language`: command set_language missing required "
         "key code"},
        {"logo_save", R"({"png_b64":"","rgb_b64":"","width":4294967296,"height":1})",
         "invalid args `width` for command `logo_save`: invalid value: integer `4294967296`, "
         "expected u32"},
        // a payload that is no object holds no keys
        {"cart_remove", "[0]",
         "invalid args `idx` for command `cart_remove`: command cart_remove missing required key "
         "idx"},
    };
    // Arguments are read in the table's order, so for set_discount the missing text is reported
    // before the bad pct.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.args);
        auto a = b.call(c.name, c.args);
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->ok);
        EXPECT_EQ(a->text, c.error);
    }
    // The failed command changed nothing and refreshed nothing.
    EXPECT_TRUE(b.shell->take().empty());
    // display_version still 0 shows that no refresh reached the display.
    EXPECT_EQ(b.core().links.display_version, 0u);
}

TEST(Dispatcher, BytesPayload) {
    Backend b;
    // A raw bytes payload holds no keys, so any command that takes arguments refuses it with this
    // text.
    auto a = b.call("cart_add", "{}", /*raw=*/true);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text,
              "invalid args `product_id` for command `cart_add`: command cart_add expected a value "
              "for key "
              "product_id but the IPC call used a bytes payload");
    // A command that reads no argument never looks at the payload.
    auto s = b.call("pos_state", "{}", true);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->ok);
}

TEST(Dispatcher, OptionalArgumentNullAndMissingAlike) {
    Backend b;
    ASSERT_FALSE(b.core().lookups.customers.empty());
    // Takes the first customer Core lists, so the id exists.
    const auto id = std::to_string(b.core().lookups.customers.front().id);
    EXPECT_EQ(b.ok("set_customer", R"({"customer_id":)" + id + "}")["customer_id"],
              b.core().lookups.customers.front().id);
    // An explicit null clears the customer.
    EXPECT_TRUE(b.ok("set_customer", R"({"customer_id":null})")["customer_id"].is_null());
    EXPECT_FALSE(b.core().pos.customer_id);
    b.ok("set_customer", R"({"customer_id":)" + id + "}");
    // A missing key clears it the same way, after the customer was set again.
    EXPECT_TRUE(b.ok("set_customer", "{}")["customer_id"].is_null());
    EXPECT_FALSE(b.core().pos.customer_id);
    // Members no argument names are ignored.
    EXPECT_TRUE(b.call("pos_products", R"({"search":"","extra":[1,2]})")->ok);
}

TEST(Dispatcher, CommandsReadTheirArgumentsFirst) {
    Backend b;
    // A bad argument of a locked command is answered before the command runs.
    auto bad = b.call("invoice_get", R"({"id":"5"})");
    EXPECT_EQ(bad->text,
              "invalid args `id` for command `invoice_get`: invalid type: string \"5\", "
              "expected i64");
    // The async vies_lookup reads its arguments first too: a valid string of only a space and a
    // dash gets the command's own message, while a number in place of text gets an argument error.
    auto asy = b.call("vies_lookup", R"({"vat":" - "})");
    EXPECT_EQ(asy->text, "Enter a tax number");
    auto asy_bad = b.call("vies_lookup", R"({"vat":1})");
    EXPECT_EQ(asy_bad->text,
              "invalid args `vat` for command `vies_lookup`: invalid type: integer `1`, expected a "
              "string");
    // They change nothing and refresh nothing.
    EXPECT_TRUE(b.shell->take().empty());
}

// Every command in the table reads a valid value of each argument type it names: the types the
// table reports are the types its readers take. Adding a command needs no list here.
TEST(Dispatcher, EveryCommandReadsTheArgumentsTheTableNames) {
    Backend b;
    // A valid value of each argument type the table names.
    const std::map<std::string, std::string> samples = {
        {"text", "\"\""},
        {"integer", "0"},
        {"index", "0"},
        {"size", "0"},
        {"flag", "false"},
        {"Settings", json::to_json(settings_default())},
        {"FiscalSettings", json::to_json(FiscalSettings{})},
        {"ProductIn", json::to_json(ProductIn{})},
        {"Customer", json::to_json(db::Customer{})},
        {"Seller", json::to_json(db::Seller{})},
        {"GrnDoc", json::to_json(GrnDoc{})},
        {"WriteoffDoc", json::to_json(WriteoffDoc{})},
        {"InvoiceDoc", json::to_json(InvoiceDoc{})},
    };
    // Optional types get null and lists an empty list; any other type must be in samples, and the
    // empty string for an unknown type stops the test, so a new argument type needs a sample.
    auto sample = [&](const std::string& type) -> std::string {
        if (type.starts_with("optional ")) return "null";
        if (type.starts_with("list of ")) return "[]";
        auto it = samples.find(type);
        return it == samples.end() ? std::string() : it->second;
    };
    // command_infos drives the loop, so every command in the table is tried with a valid value for
    // each of its arguments.
    for (const auto& c : command_infos()) {
        SCOPED_TRACE(std::string(c.name));
        std::string args = "{";
        for (const ArgInfo& a : c.args) {
            const std::string value = sample(a.type);
            ASSERT_FALSE(value.empty()) << "no sample for " << a.type;
            if (args.size() > 1) args += ',';
            args += "\"" + std::string(a.key) + "\":" + value;
        }
        args += "}";
        // These reach the maker's web service.
        if (c.name == "update_check" || c.name == "banner_html" || c.name == "update_install")
            continue;
        auto a = b.call(std::string(c.name), args);
        ASSERT_TRUE(a);
        // Only argument reading is checked; a command may still fail for other reasons with these
        // empty values.
        EXPECT_FALSE(a->text.starts_with("invalid args")) << a->text;
    }
}

TEST(Dispatcher, PoisonedLock) {
    Backend b;
    // A unit of work that fails inside poisons the lock for good.
    auto r = with_core(*b.cell, [](Core&) -> Result<int> { throw std::runtime_error("boom"); });
    EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
    // From then on each of these locked commands answers with the same error instead of running.
    for (const char* name : {"pos_state", "boot", "cart_clear"}) {
        auto a = b.call(name);
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->ok);
        EXPECT_EQ(a->text, "poisoned lock: another task failed inside");
    }
    // Argument errors still come first; free commands never lock.
    EXPECT_EQ(
        b.call("cart_dec")->text,
        "invalid args `idx` for command `cart_dec`: command cart_dec missing required key idx");
    // wo_reasons and invoice_new are free in the table, so they still succeed without taking the
    // lock.
    EXPECT_TRUE(b.call("wo_reasons")->ok);
    EXPECT_TRUE(b.call("invoice_new")->ok);
    // None of these calls emitted an event.
    EXPECT_TRUE(b.shell->take().empty());
}

TEST(Dispatcher, MissingCoreIsAnsweredNotCrashed) {
    auto reply = std::make_shared<kestrova::test::RecordingReply>();
    CommandCall c;
    c.name = "pos_state";
    c.reply = Reply{reply};
    // With no core, dispatch_command still takes the known name and returns true; the reply
    // carries an error naming the missing state.
    EXPECT_TRUE(dispatch_command(nullptr, std::move(c)));
    EXPECT_EQ(reply->wait()->text, "state not registered for field `state` of command `pos_state`");
}

TEST(Dispatcher, AsyncCommandsAnswerLaterFromThePool) {
    Backend b;
    std::vector<std::shared_ptr<kestrova::test::RecordingReply>> replies;
    // All eight calls are dispatched before any answer is read; each has its own RecordingReply,
    // whose wait() blocks until the pool answers it.
    for (int i = 0; i < 8; ++i) {
        auto reply = std::make_shared<kestrova::test::RecordingReply>();
        CommandCall c;
        c.name = "vies_lookup";
        c.reply = Reply{reply};
        c.app = b.app();
        c.args = json::Json{{"vat", ""}};  // answered without a request
        // true means the call was taken; the answer arrives later through the reply.
        EXPECT_TRUE(dispatch_command(b.cell, std::move(c)));
        replies.push_back(reply);
    }
    for (auto& r : replies) {
        auto a = r->wait();
        ASSERT_TRUE(a);
        EXPECT_EQ(a->text, "Enter a tax number");
    }
}

TEST(Dispatcher, ConnectCommandsUseTheServerHandles) {
    Backend b;
    auto info = b.ok("connect_info");
    EXPECT_EQ(info["display_url"], "http://192.168.1.20:8787/");
    const std::string old_url = info["work_url"];
    EXPECT_TRUE(b.shell->take().empty());  // no refresh
    // Making a new token changes work_url, and its last event is the toast telling that older
    // links stop working.
    auto fresh = b.ok("connect_new_token");
    EXPECT_NE(fresh["work_url"], old_url);
    auto events = b.shell->take();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "toast");
    EXPECT_EQ(
        events.back().payload,
        "{\"ok\":true,\"msg\":\"New work-screen link created \u2013 old links stop working\"}");
}
