// The lookup-list reloads on Core over a real database: their order, failure rules, and what
// they do to the cart's customer and the current seller.
#include "core/lookup_lists.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../db/store_fixture.h"
#include "db/settings_store.h"
#include "i18n/i18n.h"

namespace db = kestrova::db;
using namespace kestrova;

namespace {

// Collects `id` from every element of any list whose elements have one, in list order, so the
// order checks below compare plain vectors.
std::vector<std::int64_t> ids(const auto& list) {
    std::vector<std::int64_t> out;
    for (const auto& x : list) out.push_back(x.id);
    return out;
}

class LookupListsTest : public kestrova::test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // VAT classes 2 and 3 share rate 22 written two ways. The categories carry odd colours
        // ('##ff0000', 'red', empty, '+1+2+3', a non-ASCII byte), yet all 7 still load below.
        // Customer names differ in case. Seller 3 is inactive, and the expected order 4, 2, 1 is
        // consistent with last name then first name, ignoring case.
        exec(
            "DELETE FROM vat_classes; DELETE FROM customers;"
            "INSERT INTO vat_classes(id, name, rate) VALUES (1, 'Reduced', 9.5), (2, 'Standard B', "
            "22), (3, 'Standard', 22.0);"
            "INSERT INTO categories(id, name, color, sort) VALUES"
            " (1, 'Banana', '#FFF', 0), (2, 'apple', ' #0a0B0c ', 0), (3, 'Cherry', '##ff0000', 0),"
            " (4, 'Drinks', 'red', -1), (5, 'Empty', '', 5), (6, 'Plus', '+1+2+3', 5), (7, 'Wide', "
            "'#ffčff', 5);"
            "INSERT INTO customers(id, name, phone, company, is_buyer, is_supplier) VALUES"
            " (1, 'zora', NULL, 'Z', 1, 0), (2, 'Ana', '040', NULL, 1, 1), (3, 'Bojan', NULL, "
            "NULL, 0, 1);"
            "INSERT INTO sellers(id, first_name, last_name, tax_number, active) VALUES"
            " (1, 'Maja', 'kos', NULL, 1), (2, 'Ana', 'Kos', '', 1), (3, 'Old', 'Aardvark', '123', "
            "0),"
            " (4, 'Ivo', 'Bele', '87654321', 1);");
        // Core gets its own connection to the seeded file, opened after the inserts. The fixture's
        // `conn` stays for `exec` and `stored`.
        auto c = db::open(dir / "kestrova.sqlite3");
        ASSERT_TRUE(c);
        core.db = std::move(*c);
    }
    std::string stored(std::string_view key) {
        auto v =
            db::query_value<std::string>(conn, "SELECT value FROM settings WHERE key = ?1", {key});
        // An error comes back wrapped in angle brackets, so a missing row compares equal to
        // "<Query returned no rows>".
        return v ? *v : "<" + v.error() + ">";
    }
    kestrova::Core core;
};

TEST_F(LookupListsTest, ReloadFillsAllFourLists) {
    reload_lookup_lists(core);
    EXPECT_EQ(ids(core.lookups.vat_classes), (std::vector<std::int64_t>{2, 3, 1}));
    EXPECT_EQ(core.lookups.categories.size(), 7u);
    EXPECT_EQ(ids(core.lookups.customers), (std::vector<std::int64_t>{2, 3, 1}));
    EXPECT_EQ(ids(core.lookups.sellers), (std::vector<std::int64_t>{4, 2, 1}));
    EXPECT_TRUE(core.toasts.empty());
    // The order 2, 3, 1 (Ana, Bojan, zora) puts the lower-case name last.
    EXPECT_FALSE(core.changed);  // no current seller was set, nothing to clear
}

TEST_F(LookupListsTest, FailureRulesPerList) {
    reload_lookup_lists(core);
    // Unreadable rows: VAT classes and categories become empty, customers and sellers keep their
    // lists.
    exec(
        "INSERT INTO vat_classes(id, name, rate) VALUES (9, 'Bad', 'abc');"
        "INSERT INTO categories(id, name, color) VALUES (9, 'Bad', x'00');"
        "INSERT INTO customers(id, name, is_buyer) VALUES (9, 'Bad', 'yes');"
        "INSERT INTO sellers(id, first_name, last_name) VALUES (9, x'00', 'Bad');");
    // One unreadable row per table shows the rule for each list. VAT classes and categories drop
    // to empty, customers and sellers keep their previous contents, and no toast is raised.
    reload_lookup_lists(core);
    EXPECT_TRUE(core.lookups.vat_classes.empty());
    EXPECT_TRUE(core.lookups.categories.empty());
    EXPECT_EQ(ids(core.lookups.customers), (std::vector<std::int64_t>{2, 3, 1}));
    EXPECT_EQ(ids(core.lookups.sellers), (std::vector<std::int64_t>{4, 2, 1}));
    EXPECT_TRUE(core.toasts.empty());
}

TEST_F(LookupListsTest, CartCustomerDroppedWhenGoneOrNoLongerABuyer) {
    reload_lookup_lists(core);
    core.pos.customer_id = 1;
    reload_customers(core);
    EXPECT_EQ(core.pos.customer_id, 1);
    // Customer 1 stays in the cart while still a buyer. Clearing `is_buyer` and reloading removes
    // it from the cart.
    exec("UPDATE customers SET is_buyer = 0 WHERE id = 1");
    reload_customers(core);
    EXPECT_EQ(core.pos.customer_id, std::nullopt);

    core.pos.customer_id = 2;
    exec("DELETE FROM customers WHERE id = 2");
    reload_customers(core);
    EXPECT_EQ(core.pos.customer_id, std::nullopt);
    // Dropping the cart customer neither sets `changed` nor writes any setting.
    EXPECT_FALSE(core.changed);
    EXPECT_EQ(stored("current_seller"), "<Query returned no rows>");  // nothing saved
}

TEST_F(LookupListsTest, DeactivatedCurrentSellerIsClearedAndSaved) {
    // Setting the seller marks Core changed and saves "1" at once.
    set_current_seller(core, 1);
    EXPECT_TRUE(core.changed);
    EXPECT_EQ(stored("current_seller"), "1");
    reload_lookup_lists(core);
    EXPECT_EQ(core.settings.current_seller, 1);  // still listed

    core.changed = false;
    exec("UPDATE sellers SET active = 0 WHERE id = 1");
    reload_sellers(core);
    EXPECT_EQ(ids(core.lookups.sellers), (std::vector<std::int64_t>{4, 2}));
    EXPECT_EQ(core.settings.current_seller, std::nullopt);
    EXPECT_TRUE(core.changed);
    // The cleared seller is saved as an empty string, which `load_settings` reads back as no
    // seller.
    EXPECT_EQ(stored("current_seller"), "");
    auto loaded = db::load_settings(conn);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->current_seller, std::nullopt);
    EXPECT_TRUE(core.toasts.empty());
}

TEST_F(LookupListsTest, FailedSellerQueryAtStartClearsTheSavedSeller) {
    set_current_seller(core, 4);
    exec("INSERT INTO sellers(id, first_name, last_name) VALUES (9, x'00', 'Bad')");
    // The reload cannot list seller 4 once the seller query fails, so the valid saved seller is
    // cleared and saved empty, as if it were gone.
    reload_lookup_lists(core);  // the seller list stays empty, so seller 4 is not listed
    EXPECT_TRUE(core.lookups.sellers.empty());
    EXPECT_EQ(core.settings.current_seller, std::nullopt);
    EXPECT_EQ(stored("current_seller"), "");
}

TEST_F(LookupListsTest, FailedSaveBecomesAMessageAndKeepsTheNewSeller) {
    exec(
        "CREATE TRIGGER no_save BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'disk full'); "
        "END;");
    // English is set so the toast text can be compared.
    kestrova::set_ui_language("en");
    set_current_seller(core, 4);
    // The in-memory seller and `changed` are kept even though the save failed. The failure shows
    // up only as one toast with `ok` false.
    EXPECT_EQ(core.settings.current_seller, 4);
    EXPECT_TRUE(core.changed);
    ASSERT_EQ(core.toasts.size(), 1u);
    EXPECT_EQ(core.toasts[0].msg, "Save failed: disk full");
    EXPECT_FALSE(core.toasts[0].ok);
    EXPECT_EQ(stored("current_seller"), "<Query returned no rows>");
}

TEST_F(LookupListsTest, DropFiscalClientForgetsOnlyThisHolder) {
    // FiscalClient is opaque here: the pointer is only held, never read.
    auto owner = std::make_shared<int>(0);
    // This aliasing constructor shares `owner`'s control block while pointing at the int, so
    // `use_count` counts the holders without ever making a FiscalClient.
    std::shared_ptr<kestrova::FiscalClient> client(
        owner, reinterpret_cast<kestrova::FiscalClient*>(owner.get()));
    core.fiscal.fiscal_client = client;
    drop_fiscal_client(core);
    EXPECT_FALSE(core.fiscal.fiscal_client);
    // `owner` and the local `client` remain, so the count is 2: only Core's copy was released.
    EXPECT_EQ(owner.use_count(), 2);  // a user elsewhere keeps it alive
    drop_fiscal_client(core);         // nothing cached: no effect
    EXPECT_FALSE(core.fiscal.fiscal_client);
}

}  // namespace
