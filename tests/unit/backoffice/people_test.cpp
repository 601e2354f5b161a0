// Customers and sellers through the dispatcher on a real database file: the customer dialog's
// save (name settlement, e-mail, blanks, the cart's buyer), the seller login transitions as the
// file's settings keep them across a restart, and a settings save that fails under a trigger.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backoffice/people.h"
#include "core/refresh.h"
#include "db/settings_store.h"
#include "support.h"
#include "support/json_literal.h"

using namespace kestrova;
using kestrova::test::Backend;
using kestrova::test::Event;
using kestrova::test::J;

namespace {

std::string toast(bool ok, std::string_view msg) {
    return toast_json(Toast{std::string(msg), ok});
}

// A shop with no customers and no sellers, its events taken.
struct Shop : Backend {
    Shop() {
        exec("DELETE FROM customers; DELETE FROM sellers;");
        reload_lookup_lists(core());
        shell->take();
    }

    // A column of one customer row as text, "NULL" for NULL, "none" for no row.
    std::string column(std::int64_t id, std::string_view col) {
        auto v = db::query_value<std::optional<std::string>>(
            core().db, "SELECT CAST(" + std::string(col) + " AS TEXT) FROM customers WHERE id = ?1",
            {id});
        if (!v) return "none";
        return *v ? **v : "NULL";
    }

    std::int64_t count(std::string_view table) {
        auto v =
            db::query_value<std::int64_t>(core().db, "SELECT COUNT(*) FROM " + std::string(table));
        return v ? *v : -1;
    }

    std::vector<std::string> toasts() {
        std::vector<std::string> out;
        for (const Event& e : shell->take())
            if (e.name == "toast") out.push_back(e.payload);
        return out;
    }

    // The current seller as the file's settings hold it ("" when none).
    std::string stored_seller() {
        auto v = db::query_value<std::string>(
            core().db, "SELECT value FROM settings WHERE key = 'current_seller'");
        return v ? *v : "none";
    }

    json::Json current() { return ok("sellers")["current"]; }
};

struct CustomerCase {
    const char* what;
    const char* customer;  // the argument as the page sends it, id 0 unless given
    const char* error;     // "" when it saves
    const char* name;      // stored name and company
    const char* email;     // stored e-mail, "NULL" for none
};

const CustomerCase kCustomers[] = {
    {"company replaces the name, trimmed",
     R"({"id":0,"name":"Typed","company":"  ACME d.o.o. ","is_buyer":true,"is_supplier":false})",
     "", "ACME d.o.o.", "NULL"},
    {"a trimmed name becomes the company",
     R"({"id":0,"name":" Ana  ","company":null,"is_buyer":true,"is_supplier":false})", "", "Ana",
     "NULL"},
    {"an empty name with a company",
     R"({"id":0,"name":"","company":"Firma","is_buyer":false,"is_supplier":true})", "", "Firma",
     "NULL"},
    {"a name of Unicode blanks",
     "{\"id\":0,\"name\":\"\u00a0\u3000 \",\"company\":\" \",\"is_buyer\":true,\"is_supplier\":"
     "false}",
     "Name is required", "", ""},
    {"no name and no company", R"({"id":0,"name":"  ","is_buyer":true,"is_supplier":false})",
     "Name is required", "", ""},
    {"an e-mail of spaces is stored as none",
     R"({"id":0,"name":"B","email":"   ","is_buyer":true,"is_supplier":false})", "", "B", "NULL"},
    {"an e-mail without @",
     R"({"id":0,"name":"B","email":"ana.example.si","is_buyer":true,"is_supplier":false})",
     "Invalid e-mail address", "", ""},
    {"an e-mail with a bad domain",
     R"({"id":0,"name":"B","email":"ana@exa mple","is_buyer":true,"is_supplier":false})",
     "Invalid e-mail address", "", ""},
    {"a valid e-mail is stored trimmed",
     "{\"id\":0,\"name\":\"B\",\"email\":\"\u2003ana@example.si \",\"is_buyer\":true,"
     "\"is_supplier\":false}",
     "", "B", "ana@example.si"},
    {"a quoted local part",
     R"({"id":0,"name":"B","email":"\"ana h\"@[192.168.1.2]","is_buyer":true,"is_supplier":false})",
     "", "B", "\"ana h\"@[192.168.1.2]"},
};

TEST(CustomerSave, NamesAndEmailsAsOneTable) {
    for (const CustomerCase& c : kCustomers) {
        SCOPED_TRACE(c.what);
        Shop shop;
        auto a = shop.call("customer_save",
                           std::string(R"({"select_new":false,"customer":)") + c.customer + "}");
        ASSERT_TRUE(a);
        if (*c.error) {
            EXPECT_FALSE(a->ok);
            EXPECT_EQ(a->text, c.error);
            EXPECT_EQ(shop.count("customers"), 0);
            EXPECT_TRUE(shop.toasts().empty());  // the error is the whole reply
            continue;
        }
        ASSERT_TRUE(a->ok) << a->text;
        const std::int64_t id = std::stoll(a->text);
        EXPECT_EQ(shop.column(id, "name"), c.name);
        EXPECT_EQ(shop.column(id, "company"), c.name);
        EXPECT_EQ(shop.column(id, "email"), c.email);
        EXPECT_EQ(shop.toasts(), std::vector<std::string>{
                                     toast(true, std::string("Customer '") + c.name + "' saved")});
    }
}

TEST(CustomerSave, BlanksReadBackAsNullAndListIgnoresCase) {
    Shop shop;
    shop.ok("customer_save", R"({"select_new":false,"customer":{"id":0,"name":"charlie","phone":"",
        "vat_number":" SI12345678 ","address":"Main 1\nLjubljana","country":"  ","is_buyer":true,
        "is_supplier":false}})");
    shop.ok(
        "customer_save",
        R"({"select_new":false,"customer":[0,"Bravo",null,null,null,null,null,null,false,true]})");
    shop.ok("customer_save", R"({"select_new":false,"customer":{"id":0,"name":"Delta",
        "is_buyer":true,"is_supplier":false}})");
    auto list = shop.ok("customers_all");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["name"], "Bravo");
    EXPECT_EQ(list[1]["name"], "charlie");
    EXPECT_EQ(list[2]["name"], "Delta");
    const json::Json& c = list[1];
    EXPECT_TRUE(c["phone"].is_null());
    EXPECT_TRUE(c["country"].is_null());
    EXPECT_EQ(c["vat_number"], "SI12345678");
    EXPECT_EQ(c["address"], "Main 1\nLjubljana");  // inner line breaks stay
    EXPECT_EQ(c["company"], "charlie");
    // Keys in the record's order.
    auto raw = shop.call("customers_all");
    EXPECT_NE(raw->text.find(R"({"id":)"), std::string::npos);
    EXPECT_LT(raw->text.find("\"is_buyer\""), raw->text.find("\"is_supplier\""));
    EXPECT_LT(raw->text.find("\"name\""), raw->text.find("\"phone\""));
    EXPECT_LT(raw->text.find("\"company\""), raw->text.find("\"vat_number\""));
}

TEST(CustomerSave, SelectNewAndTheCartsBuyer) {
    Shop shop;
    auto pos_customer = [&] { return shop.ok("pos_state")["customer_id"]; };
    // Not a buyer: saved, not chosen.
    shop.ok("customer_save", R"({"select_new":true,"customer":{"id":0,"name":"Supplier",
        "is_buyer":false,"is_supplier":true}})");
    EXPECT_TRUE(pos_customer().is_null());
    // A new buyer from the till becomes the cart's customer.
    auto id = shop.ok("customer_save", R"({"select_new":true,"customer":{"id":0,"name":"Buyer",
        "is_buyer":true,"is_supplier":false}})");
    EXPECT_EQ(pos_customer(), id);
    // select_new without a till: a second buyer leaves the cart as it is.
    auto other = shop.ok("customer_save", R"({"select_new":false,"customer":{"id":0,
        "name":"Other","is_buyer":true,"is_supplier":false}})");
    EXPECT_EQ(pos_customer(), id);
    // An existing id with select_new changes nothing on the cart.
    shop.ok("customer_save", std::string(R"({"select_new":true,"customer":{"id":)") + other.dump() +
                                 R"(,"name":"Other 2","is_buyer":true,"is_supplier":false}})");
    EXPECT_EQ(pos_customer(), id);
    // Edited into a supplier only, the cart's customer is dropped by the reload.
    shop.ok("customer_save", std::string(R"({"select_new":false,"customer":{"id":)") + id.dump() +
                                 R"(,"name":"Buyer","is_buyer":false,"is_supplier":true}})");
    EXPECT_TRUE(pos_customer().is_null());
}

TEST(CustomerSave, UnknownIdAndArgumentErrors) {
    Shop shop;
    auto a = shop.call("customer_save", R"({"select_new":false,"customer":{"id":999,"name":"Ghost",
        "is_buyer":true,"is_supplier":false}})");
    ASSERT_TRUE(a && a->ok);
    EXPECT_EQ(a->text, "999");
    EXPECT_EQ(shop.count("customers"), 0);
    EXPECT_EQ(shop.toasts(), std::vector<std::string>{toast(true, "Customer 'Ghost' saved")});

    // A missing field fails before the lock: no write, no refresh, no events.
    shop.shell->take();
    a = shop.call("customer_save", R"({"select_new":false,"customer":{"id":0,"name":"X",
        "is_buyer":true}})");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    EXPECT_NE(a->text.find("missing field `is_supplier`"), std::string::npos) << a->text;
    EXPECT_NE(a->text.find("customer_save"), std::string::npos);
    a = shop.call("customer_save", R"({"customer":{"id":0,"name":"X","is_buyer":true,
        "is_supplier":false}})");
    EXPECT_FALSE(a->ok);
    EXPECT_NE(a->text.find("select_new"), std::string::npos);
    EXPECT_EQ(shop.count("customers"), 0);
    EXPECT_TRUE(shop.shell->take().empty());
}

TEST(CustomerSave, StorageErrorIsTheReplyAndQueuesNothing) {
    Shop shop;
    shop.exec(
        "CREATE TRIGGER no_customers BEFORE INSERT ON customers BEGIN SELECT RAISE(ABORT, "
        "'customers are read-only'); END;");
    auto a = shop.call("customer_save", R"({"select_new":true,"customer":{"id":0,"name":"X",
        "is_buyer":true,"is_supplier":false}})");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    EXPECT_NE(a->text.find("customers are read-only"), std::string::npos) << a->text;
    EXPECT_TRUE(shop.toasts().empty());
    EXPECT_TRUE(shop.ok("pos_state")["customer_id"].is_null());
}

TEST(CustomerRecord, DisplayNameAndClone) {
    db::Customer c{7, " Ana ", "", std::nullopt, "  ", std::nullopt, "a\nb", "SI", true, false};
    EXPECT_EQ(customer_display_name(c), " Ana ");  // blank company: the name as stored
    c.company = "  ACME  ";
    EXPECT_EQ(customer_display_name(c), "ACME");
    db::Customer copy = clone_customer(c);
    EXPECT_EQ(copy, c);
    EXPECT_EQ(copy.phone, std::optional<std::string>(""));  // empty stays empty, not absent
    EXPECT_FALSE(copy.email.has_value());
    c.company->assign("changed");
    EXPECT_EQ(*copy.company, "  ACME  ");

    db::Seller s{3, "Ana", "Novak", std::nullopt};
    db::Seller sc = clone_seller(s);
    EXPECT_EQ(sc, s);
}

// ---- Sellers ----

std::string seller_json(std::int64_t id, std::string_view first, std::string_view last,
                        std::string_view tax = "null") {
    return R"({"seller":{"id":)" + std::to_string(id) + R"(,"first_name":")" + std::string(first) +
           R"(","last_name":")" + std::string(last) + R"(","tax_number":)" + std::string(tax) +
           "}}";
}

TEST(Sellers, CurrentSellerTransitionsSurviveARestart) {
    Shop shop;
    auto empty = shop.ok("sellers");
    EXPECT_EQ(shop.call("sellers")->text, R"({"sellers":[],"current":null})");
    EXPECT_TRUE(empty["current"].is_null());

    // Added while nobody is current: current. Added while another is current: the new one.
    const auto ana = shop.ok("seller_save", seller_json(0, "  Ana ", " Zupan", R"("  12345678 ")"));
    EXPECT_EQ(shop.current(), ana);
    const auto bor = shop.ok("seller_save", seller_json(0, "Bor", "Kos"));
    EXPECT_EQ(shop.current(), bor);
    EXPECT_EQ(shop.stored_seller(), bor.dump());
    EXPECT_TRUE(shop.toasts().empty());  // saving a seller queues no message

    // Edited while another is current: the current one stays.
    shop.ok("seller_save", seller_json(ana.get<std::int64_t>(), "Ana", "Zupan", R"("   ")"));
    EXPECT_EQ(shop.current(), bor);

    // Listed by last name, then first name, ignoring case; trimmed; blank tax number is null.
    const auto cene = shop.ok("seller_save", seller_json(0, "cene", "kos"));
    EXPECT_EQ(
        shop.call("sellers")->text,
        R"({"sellers":[{"id":)" + bor.dump() +
            R"(,"first_name":"Bor","last_name":"Kos","tax_number":null},{"id":)" + cene.dump() +
            R"(,"first_name":"cene","last_name":"kos","tax_number":null},{"id":)" + ana.dump() +
            R"(,"first_name":"Ana","last_name":"Zupan","tax_number":null}],"current":)" +
            cene.dump() + "}");

    // Log out, then an edit makes the edited seller current.
    EXPECT_EQ(shop.call("seller_select", R"({"id":null})")->text, "null");
    EXPECT_TRUE(shop.toasts().empty());
    EXPECT_EQ(shop.stored_seller(), "");
    shop.ok("seller_save", seller_json(ana.get<std::int64_t>(), "Ana", "Zupan"));
    EXPECT_EQ(shop.current(), ana);

    // Picking a listed seller says so; an unlisted id is kept silently until the next reload.
    shop.ok("seller_select", R"({"id":)" + bor.dump() + "}");
    EXPECT_EQ(shop.toasts(), std::vector<std::string>{toast(true, "Seller: Bor Kos")});
    shop.ok("seller_select", R"({"id":4242})");
    EXPECT_TRUE(shop.toasts().empty());
    EXPECT_EQ(shop.current(), 4242);
    EXPECT_EQ(shop.stored_seller(), "4242");
    EXPECT_TRUE(shop.ok("pos_state")["seller"].is_null());

    // Deleting another seller leaves the current one; deleting the current one logs out.
    shop.ok("seller_select", R"({"id":)" + cene.dump() + "}");
    EXPECT_TRUE(shop.ok("seller_delete", R"({"id":)" + bor.dump() + "}").is_null());
    EXPECT_EQ(shop.current(), cene);
    shop.ok("seller_delete", R"({"id":)" + cene.dump() + "}");
    EXPECT_TRUE(shop.current().is_null());
    EXPECT_EQ(shop.stored_seller(), "");
    shop.ok("seller_delete", R"({"id":999})");  // no such row: nothing happens
    auto active = db::query_value<std::int64_t>(shop.core().db,
                                                "SELECT COUNT(*) FROM sellers WHERE active = 0");
    EXPECT_EQ(active.value_or(-1), 2);  // deleted sellers keep their rows
    shop.ok("seller_select", R"({"id":)" + ana.dump() + "}");
    EXPECT_EQ(shop.ok("pos_state")["seller"]["name"], "Ana Zupan");

    // A restart: a new Core over the same file comes up with the same current seller.
    Core again;
    auto conn = db::open(shop.dir / "kestrova.sqlite3");
    ASSERT_TRUE(conn);
    again.db = std::move(*conn);
    auto settings = db::load_settings(again.db);
    ASSERT_TRUE(settings);
    again.settings = std::move(*settings);
    reload_lookup_lists(again);
    EXPECT_EQ(again.settings.current_seller, std::optional<std::int64_t>(ana.get<std::int64_t>()));
    ASSERT_EQ(again.lookups.sellers.size(), 1u);
    EXPECT_EQ(again.lookups.sellers[0].first_name, "Ana");
}

TEST(Sellers, RefusalsAndArgumentErrors) {
    Shop shop;
    auto a = shop.call("seller_save", seller_json(0, "\u00a0 ", "Kos"));
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text, "First and last name are required");
    a = shop.call("seller_save", seller_json(0, "Ana", ""));
    EXPECT_EQ(a->text, "First and last name are required");
    EXPECT_EQ(shop.count("sellers"), 0);
    EXPECT_TRUE(shop.current().is_null());

    a = shop.call("seller_save", R"({"seller":{"id":0,"first_name":"Ana"}})");
    EXPECT_FALSE(a->ok);
    EXPECT_NE(a->text.find("missing field `last_name`"), std::string::npos) << a->text;
    a = shop.call("seller_select", R"({"id":"3"})");
    EXPECT_FALSE(a->ok);
    EXPECT_NE(a->text.find("invalid args `id` for command `seller_select`"), std::string::npos);
    EXPECT_TRUE(shop.shell->take().empty());
}

TEST(Sellers, FailedSettingsSaveIsReportedWhileTheCommandSucceeds) {
    Shop shop;
    const auto ana = shop.ok("seller_save", seller_json(0, "Ana", "Zupan"));
    shop.ok("seller_save", seller_json(0, "Bor", "Kos"));
    shop.toasts();
    shop.exec(
        "CREATE TRIGGER settings_ro BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, "
        "'settings are read-only'); END;");

    auto a = shop.call("seller_select", std::string(R"({"id":)") + ana.dump() + "}");
    ASSERT_TRUE(a && a->ok);
    EXPECT_EQ(a->text, "null");
    const std::vector<std::string> want{toast(false, "Save failed: settings are read-only"),
                                        toast(true, "Seller: Ana Zupan")};
    EXPECT_EQ(shop.toasts(), want);
    EXPECT_EQ(shop.current(), ana);  // memory holds the new seller, the file the old one
    const std::string before = shop.stored_seller();
    EXPECT_NE(before, ana.dump());

    // Deleting the current seller clears it in memory even though the file keeps it.
    a = shop.call("seller_delete", std::string(R"({"id":)") + ana.dump() + "}");
    ASSERT_TRUE(a && a->ok);
    EXPECT_EQ(shop.toasts(),
              std::vector<std::string>{toast(false, "Save failed: settings are read-only")});
    EXPECT_TRUE(shop.current().is_null());
    EXPECT_EQ(shop.stored_seller(), before);
}

}  // namespace
