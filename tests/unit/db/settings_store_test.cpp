/*
 * Tests that save_settings and load_settings map every Settings field to one key/value row of the
 * settings table and back. Saving rewrites the table inside a transaction, drops keys it does not
 * know and encrypts the two password fields through protect_secret. Loading parses each row on its
 * own, keeps the default for any field whose row is missing or unparsable, and logs one stderr
 * line per bad row. SetUp points the secret key file into the test's TempDir and runs
 * setup_database, so the settings table exists before each test.
 */
#include "db/settings_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "db/schema.h"
#include "support/temp_dir.h"

namespace db = kestrova::db;
using kestrova::Settings;

namespace {

// Every field away from its default.
Settings all_changed() {
    // Every field is set away from its default, with integers at their limits, so any field that
    // is not saved or loaded breaks the equality check.
    Settings s;
    s.shop_name = " Trgovina Kos ";
    s.shop_address = "Glavni trg 1\nLjubljana";
    s.shop_phone = "01 234 56 78";
    s.currency_symbol = "€";
    s.currency_code = "EUR";
    s.web_port = 0;
    s.invoice_footer = "Hvala!";
    s.language = "sl";
    s.prices_include_vat = false;
    s.allow_negative_stock = false;
    // The most negative int64 is written as -max - 1, because 9223372036854775808 does not fit in
    // int64 as a positive literal.
    s.default_vat_class = -9'223'372'036'854'775'807 - 1;
    s.tax_number = "12345678";
    s.current_seller = 42;
    s.walk_in_name = "Kupec";
    s.quick_discounts = "2.5; 7";
    s.receipt_printer = "POS-80";
    s.receipt_width = 4'294'967'295u;
    s.receipt_codepage = "cp1250";
    s.receipt_cut = false;
    s.theme = "dark";
    s.mail_mode = "";
    s.mail_reply_to = "reply@shop.test";
    s.iban = "SI56 1234 5678 9012 345";
    s.skip_version = "1.2.3";
    // The password contains both quote characters, so a value that was pasted into SQL text
    // instead of bound would break here.
    s.smtp = {"smtp.shop.test", 65535, "starttls", "user", " pa'ss \"word\" ",
              "shop@shop.test", "Shop"};
    auto& f = s.fiscal;
    f.enabled = true;
    f.production = true;
    f.cert_path = "/certs/shop.p12";
    f.cert_password = "cert-secret";
    f.tax_number = "87654321";
    f.premise_id = "PP2";
    f.device_id = "BLAG2";
    f.ca_path = "/certs/ca.pem";
    f.ca_path_test = "/certs/ca-test.pem";
    f.insecure_tls = true;
    f.premise_type = "movable";
    f.cadastral_number = "365";
    f.building_number = "12";
    f.building_section = "3";
    f.street = "Trg";
    f.house_number = "1";
    f.house_number_add = "a";
    f.community = "Center";
    f.city = "Ljubljana";
    f.postal_code = "1000";
    f.software_supplier_tax = "11111111";
    f.software_supplier_foreign = "Foreign Ltd";
    f.special_notes = "note";
    return s;
}

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KESTROVA_SECRET_KEY_FILE", (dir / "secret.key").c_str(), 1);
        auto c = db::open(dir / "kestrova.sqlite3");
        ASSERT_TRUE(c) << c.error();
        conn = std::move(*c);
        ASSERT_TRUE(db::setup_database(conn));
    }
    void TearDown() override { unsetenv("KESTROVA_SECRET_KEY_FILE"); }

    std::vector<std::string> rows() {
        auto r =
            db::query_rows(conn, "SELECT key || '=' || quote(value) FROM settings ORDER BY rowid",
                           {}, [](const db::Row& row) { return row.get<std::string>(0); });
        EXPECT_TRUE(r) << r.error();
        return r ? *r : std::vector<std::string>{};
    }
    std::string stored(std::string_view key) {
        auto v =
            db::query_value<std::string>(conn, "SELECT value FROM settings WHERE key = ?1", {key});
        EXPECT_TRUE(v) << key << ": " << v.error();
        return v ? *v : "";
    }
    void put(std::string_view key, std::string_view value) {
        ASSERT_TRUE(db::execute(conn, "INSERT OR REPLACE INTO settings(key, value) VALUES (?1, ?2)",
                                {key, value}));
    }

    kestrova::test::TempDir dir;
    db::Connection conn;
};

TEST_F(SettingsStoreTest, EveryFieldSurvivesSaveAndLoadIn54Rows) {
    put("legacy_option", "x");
    const Settings s = all_changed();
    auto saved = db::save_settings(conn, s);
    ASSERT_TRUE(saved) << saved.error();
    // 54 is one row per saved key. legacy_option, inserted before the save, is no longer among
    // them.
    EXPECT_EQ(rows().size(), 54u);
    auto loaded = db::load_settings(conn);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(*loaded, s);

    // Integers are stored in plain decimal and booleans as "0" or "1".
    EXPECT_EQ(stored("default_vat_class"), "-9223372036854775808");
    EXPECT_EQ(stored("receipt_width"), "4294967295");
    EXPECT_EQ(stored("prices_include_vat"), "0");
    EXPECT_EQ(stored("fiscal_enabled"), "1");

    // The defaults, too: no seller and SMTP port 0 are stored as empty texts.
    ASSERT_TRUE(db::save_settings(conn, kestrova::settings_default()));
    EXPECT_EQ(stored("current_seller"), "");
    EXPECT_EQ(stored("smtp_port"), "");
    EXPECT_EQ(rows().front(), "quick_discounts='1, 3, 5, 10'");
    EXPECT_EQ(db::load_settings(conn), kestrova::settings_default());
}

TEST_F(SettingsStoreTest, StoredValuesLoadAsTheirFieldsSay) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> rows;
        std::function<void(Settings&)> expect;  // applied to the defaults
    };
    // No mail_mode row derives the mode from the SMTP fields: a host and a non-blank from address
    // give smtp, and a from address of only spaces and no-break space counts as blank. A stored
    // empty mode is kept. Out-of-range or malformed numbers fall back: smtp_port to 0, web_port to
    // its default, receipt_width to 80, default_vat_class to 1. A leading + is accepted but a
    // leading space is not. Only "1" is true, and keys must match exactly.
    const std::vector<Case> cases{
        {{}, [](Settings& s) { s.mail_mode = "kestrova"; }},
        {{{"smtp_host", "mail.test"}, {"smtp_from_address", "a@b.test"}},
         [](Settings& s) {
             s.smtp.host = "mail.test";
             s.smtp.from_address = "a@b.test";
             s.mail_mode = "smtp";
         }},
        {{{"smtp_host", "mail.test"}, {"smtp_from_address", " \u00a0 "}},
         [](Settings& s) {
             s.smtp.host = "mail.test";
             s.smtp.from_address = " \u00a0 ";
             s.mail_mode = "kestrova";
         }},
        {{{"smtp_host", "mail.test"}, {"smtp_from_address", "a@b.test"}, {"mail_mode", ""}},
         [](Settings& s) {
             s.smtp.host = "mail.test";
             s.smtp.from_address = "a@b.test";
             s.mail_mode = "";
         }},
        {{{"smtp_port", ""}}, [](Settings& s) { s.smtp.port = 0; }},
        {{{"smtp_port", "587"}}, [](Settings& s) { s.smtp.port = 587; }},
        {{{"smtp_port", "99999"}}, [](Settings& s) { s.smtp.port = 0; }},
        {{{"web_port", "abc"}}, [](Settings&) {}},
        {{{"web_port", "-1"}}, [](Settings&) {}},
        {{{"web_port", "70000"}}, [](Settings&) {}},
        {{{"web_port", ""}}, [](Settings&) {}},
        {{{"web_port", "0"}}, [](Settings& s) { s.web_port = 0; }},
        {{{"receipt_width", "abc"}}, [](Settings& s) { s.receipt_width = 80; }},
        {{{"receipt_width", ""}}, [](Settings& s) { s.receipt_width = 80; }},
        {{{"receipt_width", "+58"}}, [](Settings& s) { s.receipt_width = 58; }},
        {{{"current_seller", "12"}}, [](Settings& s) { s.current_seller = 12; }},
        {{{"current_seller", ""}}, [](Settings& s) { s.current_seller.reset(); }},
        {{{"current_seller", " 12"}}, [](Settings& s) { s.current_seller.reset(); }},
        {{{"default_vat_class", "x"}}, [](Settings& s) { s.default_vat_class = 1; }},
        {{{"default_vat_class", "-3"}}, [](Settings& s) { s.default_vat_class = -3; }},
        {{{"prices_include_vat", "true"}}, [](Settings& s) { s.prices_include_vat = false; }},
        {{{"receipt_cut", " 1"}}, [](Settings& s) { s.receipt_cut = false; }},
        {{{"fiscal_insecure_tls", "1"}}, [](Settings& s) { s.fiscal.insecure_tls = true; }},
        {{{"Shop_Name", "other"}, {"shop_name ", "other"}}, [](Settings&) {}},
    };
    // Each case starts from an empty table and from fresh defaults with only that case's changes
    // applied.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(db::execute(conn, "DELETE FROM settings"));
        for (const auto& [k, v] : cases[i].rows) put(k, v);
        Settings want = kestrova::settings_default();
        cases[i].expect(want);
        auto got = db::load_settings(conn);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, want) << "case " << i;
    }

    // -3 goes back as -3; an unknown key is gone after the next save.
    ASSERT_TRUE(db::execute(conn, "DELETE FROM settings"));
    put("default_vat_class", "-3");
    put("obsolete", "1");
    // Load then save keeps -3, while the unknown obsolete key is deleted.
    ASSERT_TRUE(db::save_settings(conn, *db::load_settings(conn)));
    EXPECT_EQ(stored("default_vat_class"), "-3");
    EXPECT_FALSE(
        db::query_value<std::string>(conn, "SELECT value FROM settings WHERE key = 'obsolete'"));
}

// The trigger aborts only the theme insert. Since the whole save is undone, the rows deleted
// earlier in the save come back, legacy_option included.
TEST_F(SettingsStoreTest, FailingSaveLeavesTheTableAsItWas) {
    ASSERT_TRUE(db::save_settings(conn, kestrova::settings_default()));
    put("legacy_option", "kept");
    auto before = rows();
    ASSERT_TRUE(db::execute_batch(
        conn,
        "CREATE TRIGGER no_theme BEFORE INSERT ON settings WHEN NEW.key = 'theme' "
        "BEGIN SELECT RAISE(ABORT, 'theme is locked'); END;"));
    auto r = db::save_settings(conn, all_changed());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "theme is locked");
    EXPECT_FALSE(db::in_transaction(conn));
    EXPECT_EQ(rows(), before);
}

// A save nested in the caller's transaction does not commit it; the outer Transaction leaves scope
// without committing, and the table returns to its earlier rows.
TEST_F(SettingsStoreTest, SaveInsideAnOpenTransactionRollsBackWithIt) {
    auto before = rows();
    {
        auto outer = db::Transaction::begin(conn);
        ASSERT_TRUE(outer);
        ASSERT_TRUE(db::save_settings(conn, all_changed()));
        EXPECT_TRUE(db::in_transaction(conn));
    }
    EXPECT_EQ(rows(), before);
}

// A blob in shop_name and text in web_port each leave only their own field at its default. Every
// other field loads, and there is one stderr line per bad row, naming its key.
TEST_F(SettingsStoreTest, BadRowKeepsOnlyItsFieldAtDefault) {
    ASSERT_TRUE(db::save_settings(conn, all_changed()));
    ASSERT_TRUE(db::execute(conn, "UPDATE settings SET value = x'00ff' WHERE key = 'shop_name'"));
    ASSERT_TRUE(db::execute(conn, "UPDATE settings SET value = 'abc' WHERE key = 'web_port'"));
    ::testing::internal::CaptureStderr();
    auto loaded = db::load_settings(conn);
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded) << loaded.error();
    Settings want = all_changed();
    want.shop_name = kestrova::settings_default().shop_name;
    want.web_port = 8787;
    EXPECT_EQ(*loaded, want);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_NE(err.find("shop_name"), std::string::npos) << err;
    EXPECT_NE(err.find("web_port"), std::string::npos) << err;

    // Only a table that cannot be read fails the whole load.
    ASSERT_TRUE(db::execute(conn, "DROP TABLE settings"));
    auto gone = db::load_settings(conn);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), "no such table: settings");
}

// Both password rows must be encrypted, and no row may contain any part of either clear password.
TEST_F(SettingsStoreTest, PasswordsAreNeverStoredInTheClear) {
    Settings s = all_changed();
    ASSERT_TRUE(db::save_settings(conn, s));
    for (const char* key : {"smtp_password", "fiscal_cert_password"}) {
        std::string v = stored(key);
        EXPECT_TRUE(v.starts_with("enc1:")) << key;
        EXPECT_EQ(v.find("word"), std::string::npos);
        EXPECT_EQ(v.find("cert-secret"), std::string::npos);
    }
    for (const auto& row : rows()) {
        EXPECT_EQ(row.find("pa'ss"), std::string::npos) << row;
        EXPECT_EQ(row.find("cert-secret"), std::string::npos) << row;
    }
    EXPECT_EQ(db::load_settings(conn)->smtp.password, s.smtp.password);

    // A clear value from an older version still loads, and is encrypted at the next save.
    put("fiscal_cert_password", "legacy-clear");
    auto legacy = db::load_settings(conn);
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->fiscal.cert_password, "legacy-clear");
    ASSERT_TRUE(db::save_settings(conn, *legacy));
    EXPECT_TRUE(stored("fiscal_cert_password").starts_with("enc1:"));
    EXPECT_EQ(db::load_settings(conn)->fiscal.cert_password, "legacy-clear");

    // An empty password stays empty.
    s.smtp.password.clear();
    // An empty password is stored as empty text rather than encrypted.
    ASSERT_TRUE(db::save_settings(conn, s));
    EXPECT_EQ(stored("smtp_password"), "");
}

// With the key removed, both passwords load as empty while the rest of the settings load normally.
// The two log lines must not print the stored encrypted text.
TEST_F(SettingsStoreTest, PasswordFromAnotherKeyLoadsEmpty) {
    ASSERT_TRUE(db::save_settings(conn, all_changed()));
    std::filesystem::remove(dir / "secret.key");  // as after a restore on another machine
    ::testing::internal::CaptureStderr();
    auto loaded = db::load_settings(conn);
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(loaded) << loaded.error();
    Settings want = all_changed();
    want.smtp.password.clear();
    want.fiscal.cert_password.clear();
    EXPECT_EQ(*loaded, want);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_EQ(err.find("enc1:"), std::string::npos) << err;
}

}  // namespace
