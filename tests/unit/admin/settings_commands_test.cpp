// settings_get, settings_save and the logo commands through the dispatcher on a real database
// and data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../commands/support.h"
#include "admin/logo_files.h"
#include "db/settings_store.h"
#include "fiscal/base64.h"
#include "json/record.h"

using namespace kestrova;
using kestrova::test::Backend;

namespace {

// Points KESTROVA_SECRET_KEY_FILE at a file in this backend's data folder. It is set in the
// constructor body, so it is in place before any save stores an encrypted password.
struct SettingsBackend : Backend {
    SettingsBackend() { setenv("KESTROVA_SECRET_KEY_FILE", (dir / "secret.key").c_str(), 1); }

    // settings_save with `s` and the VAT classes as they are.
    std::optional<test::Answer> save(const Settings& s, std::string vat_rows = "",
                                     std::string deleted = "[]", std::string index = "0") {
        // An empty `vat_rows` sends the VAT classes currently in the lookups, so a settings-only
        // save leaves the classes as they are. `deleted` "[]" deletes none, and index "0" makes
        // the first row the default.
        if (vat_rows.empty()) vat_rows = json::to_json(core().lookups.vat_classes);
        return call("settings_save", R"({"settings":)" + json::to_json(s) + R"(,"vat_rows":)" +
                                         vat_rows + R"(,"deleted_vat":)" + deleted +
                                         R"(,"default_index":)" + index + "}");
    }
    // Expects the save to succeed and returns the settings held in memory afterwards. These are
    // the normalised ones, not the `s` that was sent.
    Settings saved(const Settings& s) {
        auto a = save(s);
        EXPECT_TRUE(a && a->ok) << (a ? a->text : "");
        return core().settings;
    }
    // Drains every queued shell event and keeps only the toast messages, so each call sees just
    // the events since the previous drain.
    std::vector<std::string> toasts() {
        std::vector<std::string> out;
        for (const auto& e : shell->take())
            if (e.name == "toast")
                out.push_back(json::parse(e.payload)->at("msg").get<std::string>());
        return out;
    }
    std::string file(const char* name) {
        // Binary mode keeps the bytes as written; a missing file yields an empty string.
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

}  // namespace

TEST(SettingsGet, MasksStoredPasswordsAndKeepsThemOnSave) {
    SettingsBackend b;
    Settings s = b.core().settings;
    s.smtp.password = "hunter2";
    s.fiscal.cert_password = "p12-secret";
    b.saved(s);

    const json::Json info = b.ok("settings_get");
    const std::string text = info.dump();
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("p12-secret"), std::string::npos);
    EXPECT_EQ(info["settings"]["smtp"]["password"], std::string(password_mask));
    EXPECT_EQ(info["settings"]["fiscal"]["cert_password"], std::string(password_mask));
    EXPECT_EQ(info["env_smtp"]["port"], 465);
    EXPECT_EQ(info["env_smtp"]["scheme"], "smtps");
    EXPECT_EQ(info["data_dir"], b.dir.string());
    EXPECT_EQ(info["server_url"], "http://192.168.1.20:8787/");
    EXPECT_TRUE(info["settings"]["current_seller"].is_null());

    // The page sends the mask back: both stay, in memory and stored (encrypted).
    auto back = settings_from_json(info["settings"]);
    ASSERT_TRUE(back);
    back->shop_name = "Renamed";
    b.saved(*back);
    EXPECT_EQ(b.core().settings.smtp.password, "hunter2");
    EXPECT_EQ(b.core().settings.fiscal.cert_password, "p12-secret");
    auto stored = db::load_settings(b.core().db);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->smtp.password, "hunter2");
    EXPECT_EQ(stored->fiscal.cert_password, "p12-secret");
    // Reads the raw row to show the password is stored under the "enc1:" prefix rather than as the
    // plain text.
    auto raw = db::query_value<std::string>(
        b.core().db, "SELECT value FROM settings WHERE key = 'smtp_password'");
    ASSERT_TRUE(raw) << raw.error();
    EXPECT_TRUE(raw->starts_with("enc1:")) << *raw;

    // "" clears; a new text replaces.
    back->smtp.password = "";
    back->fiscal.cert_password = "new";
    b.saved(*back);
    EXPECT_EQ(b.core().settings.smtp.password, "");
    EXPECT_EQ(b.core().settings.fiscal.cert_password, "new");
    EXPECT_EQ(b.ok("settings_get")["settings"]["smtp"]["password"], "");
}

// Each case edits one field of the same `base`, saves, and checks the normalised value. It also
// checks that the row read back from the database equals the settings in memory. Starting every
// case from `base` overwrites the previous case's edit.
TEST(SettingsSave, NormalisesWhatIsStored) {
    SettingsBackend b;
    const Settings base = b.core().settings;
    struct Case {
        const char* name;
        // `edit` changes the settings before the save; `check` judges what the handler kept.
        void (*edit)(Settings&);
        bool (*check)(const Settings&);
    };
    // Unknown values fall back: theme "Dark" becomes "light" while "system" stays, and codepage
    // "ASCII" becomes "cp852" while "ascii" stays. Mail mode "SMTP" becomes "kestrova" while
    // "smtp" stays, so the accepted values match case-sensitively. Widths: 58 stays, 59 and 100
    // become 80, and 0 becomes 58.
    const Case cases[] = {
        {"theme Dark", [](Settings& s) { s.theme = "Dark"; },
         [](const Settings& s) { return s.theme == "light"; }},
        {"theme system", [](Settings& s) { s.theme = "system"; },
         [](const Settings& s) { return s.theme == "system"; }},
        {"codepage ASCII", [](Settings& s) { s.receipt_codepage = "ASCII"; },
         [](const Settings& s) { return s.receipt_codepage == "cp852"; }},
        {"codepage ascii", [](Settings& s) { s.receipt_codepage = "ascii"; },
         [](const Settings& s) { return s.receipt_codepage == "ascii"; }},
        {"mail SMTP", [](Settings& s) { s.mail_mode = "SMTP"; },
         [](const Settings& s) { return s.mail_mode == "kestrova"; }},
        {"mail smtp", [](Settings& s) { s.mail_mode = "smtp"; },
         [](const Settings& s) { return s.mail_mode == "smtp"; }},
        {"width 58", [](Settings& s) { s.receipt_width = 58; },
         [](const Settings& s) { return s.receipt_width == 58; }},
        {"width 59", [](Settings& s) { s.receipt_width = 59; },
         [](const Settings& s) { return s.receipt_width == 80; }},
        {"width 0", [](Settings& s) { s.receipt_width = 0; },
         [](const Settings& s) { return s.receipt_width == 58; }},
        {"width 100", [](Settings& s) { s.receipt_width = 100; },
         [](const Settings& s) { return s.receipt_width == 80; }},
        {"quick 1,3,5,10", [](Settings& s) { s.quick_discounts = "1, 3, 5, 10"; },
         [](const Settings& s) { return s.quick_discounts == "1, 3, 5, 10"; }},
        {"quick 7,5", [](Settings& s) { s.quick_discounts = "7,5"; },
         [](const Settings& s) { return s.quick_discounts == "7, 5"; }},
        {"quick 100%;150", [](Settings& s) { s.quick_discounts = "100%;150"; },
         [](const Settings& s) { return s.quick_discounts == "100"; }},
        {"quick 0", [](Settings& s) { s.quick_discounts = "0"; },
         [](const Settings& s) { return s.quick_discounts.empty(); }},
        {"quick mixed", [](Settings& s) { s.quick_discounts = "2.50 %, 0, 150, abc"; },
         [](const Settings& s) { return s.quick_discounts == "2.5"; }},
        {"quick 5%; 10", [](Settings& s) { s.quick_discounts = "5%; 10"; },
         [](const Settings& s) { return s.quick_discounts == "5, 10"; }},
        {"cert path quoted",
         [](Settings& s) {
             // The cert path loses its outer blanks and quotes, but the space inside the quotes
             // stays: this is stored as "/certs/my shop.p12 ".
             s.fiscal.cert_path = "\"/certs/my shop.p12 \" ";
             // A doubled opening quote is stripped as well, leaving "/ca.cer".
             s.fiscal.ca_path = " \"\"/ca.cer\"";
         },
         [](const Settings& s) {
             return s.fiscal.cert_path == "/certs/my shop.p12 " && s.fiscal.ca_path == "/ca.cer";
         }},
        {"ids trimmed",
         [](Settings& s) {
             // Trimming covers U+00A0 and tabs as well as spaces.
             s.fiscal.premise_id = " PP2\u00a0";
             s.fiscal.device_id = "\tD1 ";
         },
         [](const Settings& s) {
             return s.fiscal.premise_id == "PP2" && s.fiscal.device_id == "D1";
         }},
        {"blank premise, fiscal off",
         [](Settings& s) {
             // With fiscal verification off, a blank premise ID is accepted and stored empty; the
             // ID rule in the refusals test applies with fiscal on.
             s.fiscal.enabled = false;
             s.fiscal.premise_id = " ";
         },
         [](const Settings& s) { return s.fiscal.premise_id.empty(); }},
        {"addresses",
         [](Settings& s) {
             // The reply-to address is trimmed, while the SMTP sender address is stored with its
             // blanks, as the check shows.
             s.mail_reply_to = " shop@example.si ";
             s.smtp.from_address = " a@example.si ";
         },
         [](const Settings& s) {
             return s.mail_reply_to == "shop@example.si" && s.smtp.from_address == " a@example.si ";
         }},
        {"printer trimmed", [](Settings& s) { s.receipt_printer = "  TM-T20 "; },
         [](const Settings& s) { return s.receipt_printer == "TM-T20"; }},
        {"seller ignored", [](Settings& s) { s.current_seller = 42; },
         [](const Settings& s) { return !s.current_seller.has_value(); }},
    };
    // Quick discounts, as traced from the cases: the list splits on commas and semicolons, "%" and
    // blanks are dropped, and so are 0, 150 and text that is no number. Numbers lose trailing
    // zeros and are joined with ", ". So "2.50 %, 0, 150, abc" keeps only "2.5", and "0" alone
    // leaves the list empty.
    for (const Case& c : cases) {
        Settings s = base;
        c.edit(s);
        const Settings got = b.saved(s);
        EXPECT_TRUE(c.check(got)) << c.name;
        auto stored = db::load_settings(b.core().db);
        ASSERT_TRUE(stored);
        // The whole-struct comparison also covers current_seller, so the seller sent in is neither
        // kept in memory nor stored.
        EXPECT_EQ(*stored, got) << c.name;
    }
}

// Each case also renames the shop, so a partial write would show in memory or in the stored row.
// Every refusal must leave the settings, the VAT classes and the toast queue untouched.
TEST(SettingsSave, RefusalsWriteNothingAndQueueNoToast) {
    SettingsBackend b;
    const Settings before = b.core().settings;
    const auto vat_before = b.core().lookups.vat_classes;
    struct Case {
        const char* name;
        void (*edit)(Settings&);
        std::string rows;
        const char* error;
    };
    // Rows may be objects or positional arrays, as in the "rate -1" case, and an empty `rows`
    // sends the current classes. Rates outside 0–100 are refused. With fiscal on, the IDs must be
    // 1–20 letters or digits, so "PP-1" fails on its hyphen and 21 characters is one too many.
    const Case cases[] = {
        {"no rows", [](Settings&) {}, "[]", "Add at least one VAT class"},
        {"blank name", [](Settings&) {}, R"([{"id":0,"name":" ","rate":150}])",
         "VAT class name is required"},
        {"rate 120", [](Settings&) {}, R"([{"id":0,"name":"A","rate":120}])",
         "VAT rates must be numbers between 0 and 100"},
        {"rate -1", [](Settings&) {}, R"([[0,"A",-1]])",
         "VAT rates must be numbers between 0 and 100"},
        {"port 0", [](Settings& s) { s.web_port = 0; }, "", "Port must be 1–65535"},
        {"premise id",
         [](Settings& s) {
             s.fiscal.enabled = true;
             s.fiscal.premise_id = "PP-1";
         },
         "", "Fiscal verification: premise and device ID must be 1–20 letters or digits"},
        {"device id long",
         [](Settings& s) {
             s.fiscal.enabled = true;
             s.fiscal.device_id = std::string(21, 'D');
         },
         "", "Fiscal verification: premise and device ID must be 1–20 letters or digits"},
        {"reply-to", [](Settings& s) { s.mail_reply_to = "shop"; }, "", "Invalid e-mail address"},
        {"sender", [](Settings& s) { s.smtp.from_address = "a@"; }, "", "Invalid e-mail address"},
    };
    // Drains events left from setup so the per-case toast check starts empty.
    b.shell->take();
    for (const Case& c : cases) {
        Settings s = before;
        s.shop_name = "Changed";
        c.edit(s);
        auto a = b.save(s, c.rows);
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->ok) << c.name;
        EXPECT_EQ(a->text, c.error) << c.name;
        EXPECT_EQ(b.core().settings, before) << c.name;
        EXPECT_EQ(b.core().lookups.vat_classes, vat_before) << c.name;
        EXPECT_TRUE(b.toasts().empty()) << c.name;
    }
    auto stored = db::load_settings(b.core().db);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->shop_name, before.shop_name);
    // Missing rate: the dispatcher's argument error, before anything runs.
    auto a = b.save(before, R"([{"id":0,"name":"A"}])");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    EXPECT_NE(a->text.find("rate"), std::string::npos) << a->text;
}

TEST(SettingsSave, VatClassesDefaultCartRatesAndToasts) {
    SettingsBackend b;
    // Product 1 uses class 3; it is deleted below, so its cart line takes the default's rate.
    b.exec(
        "UPDATE products SET vat_class_id = 3 WHERE id = 1; UPDATE products SET vat_class_id = 1 "
        "WHERE id = 2;");
    ASSERT_TRUE(b.call("cart_add", R"({"product_id":1})")->ok);
    ASSERT_TRUE(b.call("cart_add", R"({"product_id":2})")->ok);
    // A line appended straight to the cart for a product that does not exist, with VAT rate 7.0.
    b.core().pos.cart.push_back(CartLine{std::nullopt, "Gone", 999999, 100, 1, 7.0});
    b.shell->take();

    Settings s = b.core().settings;
    // Class 1 is renamed with blanks around the name and repriced to 20, class 2 becomes 9.5, and
    // the row with id 0 adds a class. Deleting class 3 with default index 2 makes the new class,
    // third in the list, the default.
    const std::string rows =
        R"([{"id":1,"name":"  Standard ","rate":20},{"id":2,"name":"Reduced","rate":9.5},{"id":0,"name":"New","rate":13}])";
    auto a = b.save(s, rows, "[3]", "2");
    ASSERT_TRUE(a && a->ok) << (a ? a->text : "");
    // The new class's id comes from the database and is above 4.
    const std::int64_t new_id = b.core().settings.default_vat_class;
    EXPECT_GT(new_id, 4);
    EXPECT_EQ(b.core().lookups.vat_classes.front().name, "Standard");
    EXPECT_EQ(b.core().lookups.vat_classes.front().rate, 20.0);
    // No product is left pointing at the deleted class.
    EXPECT_EQ(*db::query_value<std::int64_t>(
                  b.core().db, "SELECT COUNT(*) FROM products WHERE vat_class_id = 3"),
              0);
    EXPECT_EQ(*db::query_value<std::int64_t>(b.core().db,
                                             "SELECT COUNT(*) FROM vat_classes WHERE id = 3"),
              0);
    ASSERT_EQ(b.core().pos.cart.size(), 3u);
    EXPECT_EQ(b.core().pos.cart[0].vat_rate, 13.0);  // its class is gone: the default class
    EXPECT_EQ(b.core().pos.cart[1].vat_rate, 20.0);  // its own class, renamed and repriced
    EXPECT_EQ(b.core().pos.cart[2].vat_rate, 7.0);   // no such product: keeps its rate
    EXPECT_EQ(b.toasts(), std::vector<std::string>{"Settings saved"});

    // default_index out of range: the first row; a new port gives the restart note, once.
    s = b.core().settings;
    s.web_port = 9000;
    a = b.save(s, "", "[]", "5");
    ASSERT_TRUE(a && a->ok);
    EXPECT_EQ(b.core().settings.default_vat_class, b.core().lookups.vat_classes.front().id);
    EXPECT_EQ(b.toasts(),
              std::vector<std::string>{"Saved – restart the app to apply the new port"});
    // The port is 9000 in memory now, so saving the same settings again is no port change.
    a = b.save(b.core().settings);
    EXPECT_EQ(b.toasts(), std::vector<std::string>{"Settings saved"});

    // Slovenian: the success toast is in the new language already; the title is set.
    s = b.core().settings;
    s.language = "sl";
    s.fiscal.premise_id = "P9";
    s.fiscal.device_id = "";
    ASSERT_TRUE(b.save(s)->ok);
    EXPECT_EQ(b.toasts(), std::vector<std::string>{"Nastavitve so shranjene"});
    ASSERT_FALSE(b.shell->titles.empty());
    // The title joins premise and device with "-" inside "Kestrova (...)", so an empty device ID
    // gives "P9-".
    EXPECT_EQ(b.shell->titles.back().second, "Kestrova (P9-)");
}

// Two triggers abort every insert and update on settings, so the settings write fails after the
// VAT rows were sent. The rename, the new class and the deletion of class 4 are all expected
// undone, in memory and in the database.
TEST(SettingsSave, AFailedSettingsWriteRollsBackTheVatClasses) {
    SettingsBackend b;
    b.exec(
        "CREATE TRIGGER no_settings BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'settings "
        "are locked'); END;"
        "CREATE TRIGGER no_settings_u BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, "
        "'settings are locked'); END;");
    const Settings before = b.core().settings;
    const auto vat_before = b.core().lookups.vat_classes;
    Settings s = before;
    s.shop_name = "Changed";
    auto a =
        b.save(s, R"([{"id":1,"name":"Renamed","rate":21},{"id":0,"name":"New","rate":1}])", "[4]");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    // The trigger's message reaches the reply.
    EXPECT_NE(a->text.find("settings are locked"), std::string::npos) << a->text;
    EXPECT_EQ(b.core().settings, before);
    EXPECT_EQ(b.core().lookups.vat_classes, vat_before);
    auto stored = db::load_vat_classes(b.core().db);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, vat_before);
    EXPECT_TRUE(b.toasts().empty());
}

// Errors give the byte value of the bad symbol and its offset: '*' is 42 at offset 2, a space is
// 32 at offset 4, and '=' is 61. Lengths 1 and 5 fail on length, while 2 and 3 fail on padding, so
// unpadded input is refused. '=' is refused before the last quantum's end, and "QR==" fails on its
// last symbol 'R'.
TEST(LogoBase64, DecoderTexts) {
    const struct {
        const char* in;
        const char* out;  // decoded bytes, or the error
        bool ok;
    } cases[] = {
        {"", "", true},
        {"QUJD", "ABC", true},
        {"QUI=", "AB", true},
        {"QQ==", "A", true},
        {"QQ=", "Invalid padding", false},
        {"QQ", "Invalid padding", false},
        {"QUJDQ", "Invalid input length: 5", false},
        {"Q", "Invalid input length: 1", false},
        {"QU*D", "Invalid symbol 42, offset 2.", false},
        {"QUJD QUJD", "Invalid symbol 32, offset 4.", false},
        {"QQ==QUJD", "Invalid symbol 61, offset 2.", false},
        {"QUJD=", "Invalid symbol 61, offset 4.", false},
        {"QR==", "Invalid last symbol 82, offset 1.", false},
        {"QUJ=A", "Invalid symbol 61, offset 3.", false},
    };
    for (const auto& c : cases) {
        auto r = decode_logo_base64(c.in);
        EXPECT_EQ(r.has_value(), c.ok) << c.in;
        // One column serves both outcomes: the decoded bytes on success, the error text on
        // failure.
        EXPECT_EQ(r ? *r : r.error(), c.out) << c.in;
    }
}

TEST(Logo, SaveGetRemove) {
    SettingsBackend b;
    // Sends the PNG and the raw pixels base64-encoded, with the size as JSON numbers.
    auto save = [&](std::uint32_t w, std::uint32_t h, std::string pixels,
                    std::string png = "PNGDATA") {
        return b.call("logo_save", R"({"png_b64":")" + fiscal::base64_encode(png) +
                                       R"(","rgb_b64":")" + fiscal::base64_encode(pixels) +
                                       R"(","width":)" + std::to_string(w) + R"(,"height":)" +
                                       std::to_string(h) + "}");
    };
    EXPECT_EQ(b.ok("logo_get"), json::Json());
    // 320 × 1 pixels at three bytes each is 960 bytes, at the width limit itself.
    auto a = save(320, 1, std::string(960, '\x7f'));
    ASSERT_TRUE(a && a->ok) << (a ? a->text : "");
    const std::string rgb = b.file("logo.rgb");
    // logo.rgb is a 14-byte header followed by the 960 pixel bytes as sent.
    ASSERT_EQ(rgb.size(), 14u + 960u);
    EXPECT_EQ(rgb.substr(0, 14), std::string("KLOGO1\x40\x01\0\0\x01\0\0\0", 14));
    EXPECT_EQ(b.file("logo.png"), "PNGDATA");
    // logo_get answers with the stored PNG as a base64 data URL.
    EXPECT_EQ(b.ok("logo_get"), "data:image/png;base64,UE5HREFUQQ==");
    EXPECT_EQ(b.toasts(), std::vector<std::string>{"Logo saved"});

    // Refusals leave the files as they were and refresh nothing.
    struct Bad {
        std::uint32_t w, h;
        std::size_t bytes;
        const char* error;
    } bad[] = {{321, 1, 963, "Logo must be at most 320 × 320 pixels"},
               {1, 0, 0, "Logo must be at most 320 × 320 pixels"},
               {2, 2, 11, "Invalid logo data"}};
    // Width 321 and height 0 both fail the size rule. A 2 × 2 logo needs 12 pixel bytes, so 11 is
    // invalid data.
    for (const Bad& c : bad) {
        a = save(c.w, c.h, std::string(c.bytes, 'x'));
        ASSERT_TRUE(a);
        EXPECT_FALSE(a->ok);
        EXPECT_EQ(a->text, c.error);
    }
    // Pixel data that is not valid base64 is refused with the decoder's own text.
    a = b.call("logo_save", R"({"png_b64":"","rgb_b64":"QUJ","width":1,"height":1})");
    EXPECT_EQ(a->text, "Invalid padding");
    // After all refusals the file is byte for byte the same, and none of them toasted.
    EXPECT_EQ(b.file("logo.rgb"), rgb);
    EXPECT_TRUE(b.toasts().empty());

    // Only logo.png, or an rgb file of another kind: no logo.
    std::filesystem::remove(b.dir / "logo.rgb");
    EXPECT_EQ(b.ok("logo_get"), json::Json());
    // The same file with the first six header bytes changed; logo_get rejects it.
    std::ofstream(b.dir / "logo.rgb", std::ios::binary) << "KLOGO2" << rgb.substr(6);
    EXPECT_EQ(b.ok("logo_get"), json::Json());

    EXPECT_EQ(b.ok("logo_remove"), json::Json());
    EXPECT_FALSE(std::filesystem::exists(b.dir / "logo.rgb"));
    EXPECT_FALSE(std::filesystem::exists(b.dir / "logo.png"));
    EXPECT_EQ(b.ok("logo_remove"), json::Json());  // nothing there: still removed
    // Both removals toast, even the one with nothing to delete.
    EXPECT_EQ(b.toasts(), (std::vector<std::string>{"Logo removed", "Logo removed"}));

    // A file that cannot be deleted is reported, not announced as removed.
    std::filesystem::create_directories(b.dir / "logo.rgb" / "inside");
    a = b.call("logo_remove");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->ok);
    EXPECT_EQ(a->text.rfind("logo.rgb: ", 0), 0u) << a->text;
    EXPECT_TRUE(b.toasts().empty());
}
