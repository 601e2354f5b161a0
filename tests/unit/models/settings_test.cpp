/*
 * Checks the settings record and its nested SMTP and fiscal records: the exact JSON written for
 * the defaults, reading with defaults for missing fields, and the error text for each wrong value.
 * Reading accepts an object by key or an array by position. Unknown keys are ignored, an array
 * longer than the field list is refused, and a nested failure ends the whole read. When several
 * keys are wrong, the first error reported belongs to the key that sorts first. The file also
 * covers normalize_smtp_scheme's mapping, the entry writers that add a nested record inside an
 * object already open, deep copies, and password masking and merging.
 */
#include <gtest/gtest.h>

#include "models/settings.h"
#include "support/json_literal.h"

namespace kestrova {
namespace {

using test::J;

// error_of turns a result into "<ok>" or its error text, so success and failure rows share one
// table.
template <class T>
std::string error_of(const Result<T>& r) {
    return r ? std::string("<ok>") : r.error();
}

// The key order here is the write order. In array form the same order gives each position its
// field: 26 fields, the last two being the smtp and fiscal records.
const char* const kDefaultSettingsJson =
    R"({"shop_name":"My Store","shop_address":"12 Market Road, Lagos","shop_phone":"+234 800 000 0000",)"
    R"("currency_symbol":"₦","currency_code":"NGN","web_port":8787,)"
    R"("invoice_footer":"Thank you for your patronage!","language":"en","prices_include_vat":true,)"
    R"("allow_negative_stock":true,"default_vat_class":1,"tax_number":"","current_seller":null,)"
    R"("walk_in_name":"","quick_discounts":"1, 3, 5, 10","receipt_printer":"","receipt_width":80,)"
    R"("receipt_codepage":"cp852","receipt_cut":true,"theme":"light","mail_mode":"kestrova",)"
    R"("mail_reply_to":"","iban":"","skip_version":"",)"
    R"("smtp":{"host":"","port":0,"scheme":"","username":"","password":"","from_address":"","from_name":""},)"
    R"("fiscal":{"enabled":false,"production":false,"cert_path":"","cert_password":"","tax_number":"",)"
    R"("premise_id":"PP1","device_id":"BLAG1","ca_path":"","ca_path_test":"","insecure_tls":false,)"
    R"("premise_type":"real","cadastral_number":"","building_number":"","building_section":"","street":"",)"
    R"("house_number":"","house_number_add":"","community":"","city":"","postal_code":"",)"
    R"("software_supplier_tax":"","software_supplier_foreign":"","special_notes":""}})";

// Byte for byte, so any change to a default, a key or the field order fails here.
TEST(SettingsRecord, DefaultIsWrittenByteForByte) {
    EXPECT_EQ(json::to_json(settings_default()), kDefaultSettingsJson);
    // "₦" is U+20A6, three bytes.
    EXPECT_EQ(settings_default().currency_symbol, "\xE2\x82\xA6");
}

TEST(SettingsRecord, EmptyObjectAndArrayGiveTheDefaults) {
    // "{}" has no keys and "[]" has no positions, so every field is missing and takes its default.
    for (const char* text : {"{}", "[]"}) {
        EXPECT_EQ(settings_from_json(J(text)), settings_default()) << text;
        EXPECT_EQ(deserialize_smtp_settings(J(text)), smtp_settings_default()) << text;
        EXPECT_EQ(fiscal_settings_from_json(J(text)), fiscal_settings_default()) << text;
    }
    // An empty nested smtp object also reads as the defaults.
    EXPECT_EQ(settings_from_json(J(R"({"smtp":{}})")), settings_default());
}

TEST(SettingsRecord, ReadingErrors) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"null", "invalid type: null, expected struct Settings"},
        {R"({"smtp":null})", "invalid type: null, expected struct SmtpSettings"},
        {R"({"fiscal":null})", "invalid type: null, expected struct FiscalSettings"},
        // The position decides the kind: the sixth element is the port.
        {R"(["a","b","c","d","e","f"])", "invalid type: string \"f\", expected u16"},
        {R"({"web_port":65536})", "invalid value: integer `65536`, expected u16"},
        {R"({"web_port":-1})", "invalid value: integer `-1`, expected u16"},
        {R"({"current_seller":"5"})", "invalid type: string \"5\", expected i64"},
        {R"({"receipt_width":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"language":null})", "invalid type: null, expected a string"},
        {R"({"receipt_cut":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"default_vat_class":1.0})", "invalid type: floating point `1.0`, expected i64"},
        // "theme" sorts before "web_port".
        {R"({"web_port":"x","theme":5})", "invalid type: integer `5`, expected a string"},
        // A nested failure ends the whole read, unchanged.
        {R"({"smtp":{"port":25.0}})", "invalid type: floating point `25.0`, expected u16"},
        {R"({"fiscal":{"postal_code":1000}})", "invalid type: integer `1000`, expected a string"},
    };
    // Errors follow one form, "invalid type" or "invalid value", then the value found and what was
    // expected.
    for (const auto& c : cases)
        EXPECT_EQ(error_of(settings_from_json(J(c.text))), c.expected) << c.text;

    // 27 elements: the first 26 are read, then the surplus is refused, whatever the last one is.
    std::string long_array = "[";
    // Five strings fill the first five fields. The next 21 elements fill web_port through fiscal,
    // and the last object is the 27th, surplus element.
    for (int i = 0; i < 5; ++i) long_array += "\"t\",";
    long_array +=
        "1,\"f\",\"en\",true,true,1,\"\",null,\"\",\"\",\"\",80,\"cp852\",true,\"light\",\"smtp\","
        "\"\",\"\",\"\",{},{},{\"x\":[]}]";
    EXPECT_EQ(error_of(settings_from_json(J(long_array))),
              "invalid length 27, expected fewer elements in array");
    // The surplus 8-character object is replaced by null, and the length error is unchanged.
    long_array.replace(long_array.rfind("{\"x\":[]}"), 8, "null");
    EXPECT_EQ(error_of(settings_from_json(J(long_array))),
              "invalid length 27, expected fewer elements in array");
}

TEST(SettingsRecord, AcceptedValues) {
    // Key matching is exact. "Shop_Name" is an unknown key, so its number is not an error, and
    // unknown keys may hold any nested value.
    auto only_name =
        settings_from_json(J(R"({"shop_name":"Kiosk","Shop_Name":5,"unknown":[1,{"a":null}]})"));
    ASSERT_TRUE(only_name);
    Settings want = settings_default();
    want.shop_name = "Kiosk";
    EXPECT_EQ(*only_name, want);

    // A short array fills only the leading fields, and the rest keep their defaults.
    auto three = settings_from_json(J(R"(["a","b","c"])"));
    ASSERT_TRUE(three);
    EXPECT_EQ(three->shop_name, "a");
    EXPECT_EQ(three->shop_address, "b");
    EXPECT_EQ(three->shop_phone, "c");
    EXPECT_EQ(three->currency_code, "NGN");

    // Zero port and width are accepted. theme and mail_mode are kept as given, neither trimmed nor
    // lower-cased.
    auto edge = settings_from_json(J(
        R"({"web_port":0,"receipt_width":0,"current_seller":5,"theme":" dark ","mail_mode":"SMTP"})"));
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->web_port, 0);
    EXPECT_EQ(edge->receipt_width, 0u);
    EXPECT_EQ(edge->current_seller, 5);
    EXPECT_EQ(edge->theme, " dark ");
    EXPECT_EQ(edge->mail_mode, "SMTP");
    // 65535 is the largest port accepted; 65536 is refused above.
    EXPECT_EQ(settings_from_json(J(R"({"web_port":65535})")).value().web_port, 65535);

    // current_seller null is none in both forms (array: the 13th element).
    Settings chosen = settings_default();
    chosen.current_seller = 9;
    // null for current_seller reads as none.
    EXPECT_FALSE(settings_from_json(J(R"({"current_seller":null})")).value().current_seller);
    // Thirteen elements end at current_seller, given as null.
    auto arr = settings_from_json(J(R"(["a","b","c","d","e",1,"f","en",true,true,1,"",null])"));
    ASSERT_TRUE(arr);
    EXPECT_FALSE(arr->current_seller);
}

TEST(SettingsRecord, RoundTripAndCopies) {
    Settings s = settings_default();
    // The name mixes quote, backslash, newline, a control byte and non-ASCII text to exercise
    // escaping both ways.
    s.shop_name = "Trgovina \"Pri Mojci\" \\ d.o.o.\n\x01 č";
    s.current_seller = 3;
    s.smtp.host = "mail.example";
    s.smtp.port = 587;
    s.fiscal.enabled = true;
    // An empty premise_id must survive the round trip rather than revert to its default.
    s.fiscal.premise_id = "";
    s.fiscal.special_notes = "tab\there";
    auto back = settings_from_json(J(json::to_json(s)));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);

    // The clone is deep: changing the copy's top-level and nested strings leaves the original
    // untouched.
    Settings copy = clone_settings(s);
    copy.shop_name = "other";
    copy.smtp.host = "other";
    copy.fiscal.city = "other";
    EXPECT_EQ(s.shop_name, "Trgovina \"Pri Mojci\" \\ d.o.o.\n\x01 č");
    EXPECT_EQ(s.smtp.host, "mail.example");
    EXPECT_EQ(s.fiscal.city, "");
    // clone_fiscal_settings is independent of its source, as the later change to s.fiscal shows.
    FiscalSettings f = clone_fiscal_settings(s.fiscal);
    s.fiscal.city = "changed";
    EXPECT_EQ(f.city, "");
}

TEST(SmtpSettingsRecord, Reading) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // The port is a u16 read only from an integer. An unknown nested "security" value is ignored,
    // and eight array elements exceed the SMTP record's seven fields.
    const Case cases[] = {
        {R"({"port":65535})", "<ok>"},
        {R"({"port":65536})", "invalid value: integer `65536`, expected u16"},
        {R"({"port":-1})", "invalid value: integer `-1`, expected u16"},
        {R"({"port":25.0})", "invalid type: floating point `25.0`, expected u16"},
        {R"({"port":"587"})", "invalid type: string \"587\", expected u16"},
        {R"({"host":null})", "invalid type: null, expected a string"},
        {R"({"security":{"deep":[1,2,{"x":null}]}})", "<ok>"},
        // "port" sorts before "scheme".
        {R"({"scheme":5,"port":"x"})", "invalid type: string \"x\", expected u16"},
        {R"(["h",1,"s","u","p","f","n","x"])",
         "invalid length 8, expected fewer elements in array"},
        {"5", "invalid type: integer `5`, expected struct SmtpSettings"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(deserialize_smtp_settings(J(c.text))), c.expected) << c.text;

    SmtpSettings want;
    want.port = 587;
    // Comparing with a value-initialised SmtpSettings relies on it matching the read defaults.
    EXPECT_EQ(deserialize_smtp_settings(J(R"({"port":587})")), want);
    want = {};
    want.host = "smtp.example";
    want.port = 25;
    // In array form, position one is host and position two is port.
    EXPECT_EQ(deserialize_smtp_settings(J(R"(["smtp.example",25])")), want);
    // The scheme is stored untrimmed and with its case kept; normalising happens only in
    // normalize_smtp_scheme.
    EXPECT_EQ(deserialize_smtp_settings(J(R"({"scheme":" starttls "})")).value().scheme,
              " starttls ");
    EXPECT_EQ(deserialize_smtp_settings(J(R"({"scheme":"SSL"})")).value().scheme, "SSL");
}

TEST(SmtpScheme, Table) {
    struct Case {
        const char* scheme;
        std::uint16_t port;
        const char* want_scheme;
        std::uint16_t want_port;
    };
    // Known names match case-insensitively: tls and ssl map to smtps, plain and none to none, and
    // starttls stays starttls. Any other text maps to smtps. An empty scheme picks from the port:
    // 587 gives starttls, 0 gives smtps. A nonzero port is kept. A zero port takes the scheme's
    // default, for example "StartTLS" with 0 gives 587.
    const Case cases[] = {
        {"TLS", 0, "smtps", 465},
        {"ssl", 0, "smtps", 465},
        {"Plain", 0, "none", 25},
        {"NONE", 2525, "none", 2525},
        {"", 587, "starttls", 587},
        {"", 0, "smtps", 465},
        {" starttls", 25, "smtps", 25},  // not trimmed: an unknown text
        {"starttls", 2525, "starttls", 2525},
        {"StartTLS", 0, "starttls", 587},
        {"smtp", 25, "smtps", 25},
    };
    for (const auto& c : cases) {
        SmtpSettings in = smtp_settings_default();
        in.scheme = c.scheme;
        in.port = c.port;
        in.host = " mail.example ";
        in.password = "secret";
        SmtpSettings out = normalize_smtp_scheme(in);
        EXPECT_EQ(out.scheme, c.want_scheme) << c.scheme << " " << c.port;
        EXPECT_EQ(out.port, c.want_port) << c.scheme << " " << c.port;
        // Only scheme and port change; host stays untrimmed and the password is copied.
        EXPECT_EQ(out.host, in.host);
        EXPECT_EQ(out.password, in.password);
    }
}

TEST(SmtpSettingsRecord, EntryWriter) {
    json::JsonOut o;
    o.begin_object();
    o.key("vat_classes");
    // raw inserts its text as is, so the entry writer must place its comma after an existing
    // member.
    o.raw("[]");
    // write_smtp_entry writes the given key and the full seven-field object, even when every field
    // is empty.
    write_smtp_entry(o, "env_smtp", SmtpSettings{});
    o.end_object();
    EXPECT_EQ(
        o.out,
        R"({"vat_classes":[],"env_smtp":{"host":"","port":0,"scheme":"","username":"","password":"",)"
        R"("from_address":"","from_name":""}})");
}

TEST(FiscalSettingsRecord, Reading) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // The tenth array position is insecure_tls, a boolean, so the integer 1 there is a type error.
    // An unknown "premise" key with an array value is ignored.
    const Case cases[] = {
        {R"({"premise_id":null})", "invalid type: null, expected a string"},
        {R"({"postal_code":1000})", "invalid type: integer `1000`, expected a string"},
        {R"({"enabled":"true"})", "invalid type: string \"true\", expected a boolean"},
        {R"({"premise":[1,"x"]})", "<ok>"},
        // "city" sorts before "enabled".
        {R"({"enabled":"x","city":5})", "invalid type: integer `5`, expected a string"},
        {R"([true,true,"","","","","","","",1])", "invalid type: integer `1`, expected a boolean"},
        {"null", "invalid type: null, expected struct FiscalSettings"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of(fiscal_settings_from_json(J(c.text))), c.expected) << c.text;

    // 23 fields (the tenth a boolean), then one surplus element.
    std::string twenty_four = "[false,false";
    for (int i = 0; i < 7; ++i) twenty_four += ",\"\"";
    twenty_four += ",false";
    // Thirteen strings run from premise_type to special_notes, completing the 23 fields before the
    // surplus {}.
    for (int i = 0; i < 13; ++i) twenty_four += ",\"\"";
    twenty_four += ",{}]";
    EXPECT_EQ(error_of(fiscal_settings_from_json(J(twenty_four))),
              "invalid length 24, expected fewer elements in array");

    FiscalSettings want;
    want.enabled = true;
    // A value-initialised FiscalSettings must equal the read defaults, premise_id and device_id
    // included.
    EXPECT_EQ(fiscal_settings_from_json(J(R"({"enabled":true})")), want);
    want.production = true;
    // Two array elements set enabled, then production.
    EXPECT_EQ(fiscal_settings_from_json(J("[true,true]")), want);
    // A supplied empty text stays empty; it does not fall back to "PP1".
    EXPECT_EQ(fiscal_settings_from_json(J(R"({"premise_id":""})")).value().premise_id, "");
}

TEST(FiscalSettingsRecord, WrittenInTableOrderAndReadBack) {
    json::JsonOut o;
    o.begin_object();
    o.key("skip");
    o.value("");
    // write_fiscal_entry always uses the key "fiscal" and writes fields in table order.
    write_fiscal_entry(o, fiscal_settings_default());
    o.end_object();
    EXPECT_EQ(
        o.out,
        R"({"skip":"","fiscal":{"enabled":false,"production":false,"cert_path":"","cert_password":"",)"
        R"("tax_number":"","premise_id":"PP1","device_id":"BLAG1","ca_path":"","ca_path_test":"",)"
        R"("insecure_tls":false,"premise_type":"real","cadastral_number":"","building_number":"",)"
        R"("building_section":"","street":"","house_number":"","house_number_add":"","community":"",)"
        R"("city":"","postal_code":"","software_supplier_tax":"","software_supplier_foreign":"",)"
        R"("special_notes":""}})");

    FiscalSettings f;
    // Quote, backslash, escape, CR, LF and non-ASCII text must all round-trip through the writer
    // and reader.
    f.street = "Cesta \"1\" \\ \x1b\r\n Škofja";
    // A postal code with a leading zero stays text and keeps its zero.
    f.postal_code = "0100";
    f.insecure_tls = true;
    EXPECT_EQ(fiscal_settings_from_json(J(json::to_json(f))), f);
}

TEST(SettingsSecrets, MaskAndMerge) {
    EXPECT_EQ(password_mask, "••••••••");
    Settings stored = settings_default();
    stored.smtp.password = "s3cret";
    stored.fiscal.cert_password = "p12pass";

    // Masking replaces each non-empty password with password_mask, so neither secret appears in
    // the written JSON.
    Settings shown = mask_settings_secrets(stored);
    EXPECT_EQ(shown.smtp.password, password_mask);
    EXPECT_EQ(shown.fiscal.cert_password, password_mask);
    EXPECT_EQ(json::to_json(shown).find("s3cret"), std::string::npos);
    EXPECT_EQ(json::to_json(shown).find("p12pass"), std::string::npos);
    // No stored password: nothing to mask.
    EXPECT_EQ(mask_settings_secrets(settings_default()), settings_default());

    // The page sends the mask back unchanged: the stored passwords stay.
    Settings back = shown;
    back.shop_name = "New";
    // Merging keeps the stored password wherever the incoming one equals the mask, and takes every
    // other field from the incoming record.
    Settings merged = merge_settings_secrets(back, stored);
    EXPECT_EQ(merged.smtp.password, "s3cret");
    EXPECT_EQ(merged.fiscal.cert_password, "p12pass");
    EXPECT_EQ(merged.shop_name, "New");

    // "" clears; a new text replaces.
    back.smtp.password = "";
    back.fiscal.cert_password = "new";
    merged = merge_settings_secrets(back, stored);
    EXPECT_EQ(merged.smtp.password, "");
    EXPECT_EQ(merged.fiscal.cert_password, "new");

    // Masking then merging against the same stored record gives that record back, for each nested
    // record on its own.
    EXPECT_EQ(merge_fiscal_secrets(mask_fiscal_secrets(stored.fiscal), stored.fiscal),
              stored.fiscal);
    EXPECT_EQ(merge_smtp_secrets(mask_smtp_secrets(stored.smtp), stored.smtp), stored.smtp);
    // A password that merely starts like the mask is a real password.
    EXPECT_EQ(merge_secret("••••••••x", "old"), "••••••••x");
}

}  // namespace
}  // namespace kestrova
