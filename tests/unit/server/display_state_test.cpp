/*
 * Checks the JSON text display_state_json builds from a DisplayState. Every key is written in a
 * fixed order even when empty, along with string escaping and the forms of optional and extreme
 * numbers. The shared handle is then tested: snapshots are independent copies, the served body is
 * built once per publish, and a modify that throws poisons the lock. After that the handle serves
 * the default state and refuses publishes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "json/reader.h"
#include "server/display_state.h"

using namespace kestrova::server;

namespace {

// The 4000 in discount_raw is in cents and matches the "₦40.00" discount text.
DisplayState example_cart() {
    DisplayState s;
    s.version = 12;
    s.lang = "en";
    s.theme = "light";
    s.shop_name = "My Store";
    s.status = "cart";
    s.customer = "Walk-in Customer";
    s.items = {{18, "Dried Thyme 5g", 2, "\u20a6200.00", "\u20a6400.00"}};
    s.item_count = 2;
    s.subtotal = "\u20a6400.00";
    s.discount = "\u20a640.00";
    s.vat_label = "incl. VAT";
    s.vat = "\u20a664.92";
    s.total = "\u20a6360.00";
    s.currency = "\u20a6";
    s.discount_raw = 4000;
    s.discount_pct = 10.0;
    return s;
}

}  // namespace

// A default state prints empty strings, zeros, false and null optionals, yet no key is omitted.
TEST(DisplayStateJson, DefaultStateBeforeTheFirstPublish) {
    EXPECT_EQ(
        display_state_json(DisplayState{}),
        R"({"version":0,"lang":"","theme":"","shop_name":"","status":"","customer":"","items":[],)"
        R"("item_count":0,"subtotal":"","discount":"","vat_label":"","vat":"","total":"","paid":"",)"
        R"("change":"","invoice_no":"","currency":"","customer_id":null,"discount_raw":0,)"
        R"("discount_pct":null,"locked":false,"notice":"","notice_id":0})");
}

TEST(DisplayStateJson, CartExampleByteForByte) {
    EXPECT_EQ(display_state_json(example_cart()),
              "{\"version\":12,\"lang\":\"en\",\"theme\":\"light\",\"shop_name\":\"My "
              "Store\",\"status\":\"cart\","
              "\"customer\":\"Walk-in Customer\",\"items\":[{\"product_id\":18,\"name\":\"Dried "
              "Thyme 5g\",\"qty\":2,"
              "\"price\":\"\u20a6200.00\",\"subtotal\":\"\u20a6400.00\"}],\"item_count\":2,"
              "\"subtotal\":\"\u20a6400.00\","
              "\"discount\":\"\u20a640.00\",\"vat_label\":\"incl. "
              "VAT\",\"vat\":\"\u20a664.92\",\"total\":\"\u20a6360.00\","
              "\"paid\":\"\",\"change\":\"\",\"invoice_no\":\"\",\"currency\":\"\u20a6\","
              "\"customer_id\":null,"
              "\"discount_raw\":4000,\"discount_pct\":10.0,\"locked\":false,\"notice\":\"\","
              "\"notice_id\":0}");
}

TEST(DisplayStateJson, NamesAreEscapedOnlyWhereJsonRequires) {
    DisplayState s;
    s.items = {{1, "a\"b\\c\td\ne/f \xc4\x8d\x01\x7f", 1, "", ""}};
    std::string json = display_state_json(s);
    EXPECT_NE(json.find(R"("name":"a\"b\\c\td\ne/f č\u0001)"
                        "\x7f\""),
              std::string::npos)
        << json;
    // Invalid UTF-8 from the database still gives valid JSON.
    s.items[0].name = "bad \xff\xfe end";
    json = display_state_json(s);
    EXPECT_NE(json.find("\"bad \xEF\xBF\xBD\xEF\xBF\xBD end\""), std::string::npos) << json;
    EXPECT_TRUE(kestrova::json::parse(json).has_value());
}

TEST(DisplayStateJson, OptionalAndNumberForms) {
    struct Case {
        std::optional<double> pct;
        std::optional<std::int64_t> customer;
        const char* pct_text;
        const char* customer_text;
    };
    // NaN has no JSON form and prints as null. 1e16 prints as "1e+16", and the largest 64-bit
    // notice_id prints in full.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {Case{12.5, 7, "12.5", "7"}, Case{0.5, -3, "0.5", "-3"},
                          Case{std::nullopt, std::nullopt, "null", "null"},
                          Case{nan, 0, "null", "0"}, Case{1e16, 1, "1e+16", "1"}}) {
        DisplayState s;
        s.discount_pct = c.pct;
        s.customer_id = c.customer;
        s.discount_raw = -250;
        s.notice_id = 18446744073709551615ull;
        s.locked = true;
        std::string json = display_state_json(s);
        EXPECT_NE(
            json.find(std::string("\"customer_id\":") + c.customer_text +
                      ",\"discount_raw\":-250,\"discount_pct\":" + c.pct_text + ",\"locked\":true"),
            std::string::npos)
            << json;
        EXPECT_NE(json.find("\"notice_id\":18446744073709551615}"), std::string::npos);
    }
}

TEST(DisplayStateJson, ItemCountsAndListsInOrder) {
    DisplayState s;
    s.items = {{1, "A", 2, "x", "y"}, {2, "B", 3, "x", "y"}};
    s.item_count = 5;
    // item_count is the stored 5, not the 2 rows in the list.
    auto parsed = kestrova::json::parse(display_state_json(s));
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["item_count"], 5);
    ASSERT_EQ((*parsed)["items"].size(), 2u);
    EXPECT_EQ((*parsed)["items"][1]["name"], "B");
}

TEST(SharedDisplay, SnapshotIsACompleteCopyOfThePublishedState) {
    auto handle = make_display_handle();
    // A fresh handle holds the default state before anything is published.
    EXPECT_EQ(display_snapshot(*handle), DisplayState{});
    DisplayState s = example_cart();
    ASSERT_TRUE(publish_display_state(*handle, clone_display_state(s)));
    DisplayState copy = display_snapshot(*handle);
    EXPECT_EQ(copy, s);
    // Editing the snapshot leaves the published state unchanged.
    copy.items[0].name = "changed";
    EXPECT_EQ(display_snapshot(*handle).items[0].name, "Dried Thyme 5g");
    // The served text is made once per publish and is that state's JSON.
    auto body = display_body(*handle);
    EXPECT_EQ(*body, display_state_json(s));
    // The same pointer comes back twice, so the body is not rebuilt for each request. A new
    // publish replaces it.
    EXPECT_EQ(display_body(*handle), body);
    s.version = 2;
    ASSERT_TRUE(publish_display_state(*handle, s));
    EXPECT_EQ(*display_body(*handle), display_state_json(s));
}

TEST(SharedDisplay, PoisonedLockServesTheDefaultAndDropsWrites) {
    auto handle = make_display_handle();
    ASSERT_TRUE(publish_display_state(*handle, example_cart()));
    // The throw inside modify leaves the lock poisoned. Afterwards snapshots and the body give the
    // default state, and publish returns false.
    EXPECT_THROW(handle->modify([](DisplayState& s) {
        s.version = 99;
        throw std::runtime_error("publisher failed");
    }),
                 std::runtime_error);
    EXPECT_TRUE(handle->poisoned());
    EXPECT_EQ(display_snapshot(*handle), DisplayState{});
    EXPECT_FALSE(publish_display_state(*handle, example_cart()));
    EXPECT_EQ(display_snapshot(*handle).version, 0u);
    EXPECT_EQ(*display_body(*handle), display_state_json(DisplayState{}));
}
