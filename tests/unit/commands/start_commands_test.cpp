// boot and set_language through the dispatcher.
#include <gtest/gtest.h>

#include "core/refresh.h"
#include "db/settings_store.h"
#include "support.h"

using namespace kestrova;
using kestrova::test::Backend;
using kestrova::test::Event;

// boot answers with fixed key order and values for a new backend. An unsupported setting such as
// "de" falls back to en with no translations, and boot queues no events.
TEST(Boot, EnglishObjectInOrder) {
    Backend b;
    auto a = b.call("boot");
    ASSERT_TRUE(a && a->ok);
    EXPECT_EQ(
        a->text,
        R"({"lang":"en","languages":[["en","English"],["sl","Slovenščina"]],"translations":{},)"
        R"("thousands":",","decimal":".","currency":"₦","shop_name":"My Store","version":"0.2.1","theme":"light"})");
    b.core().settings.language = "de";
    auto de = b.ok("boot");
    EXPECT_EQ(de["lang"], "en");
    EXPECT_TRUE(de["translations"].empty());
    EXPECT_TRUE(b.shell->take().empty());  // boot never refreshes
}

TEST(Boot, SettingDecidesSeparatorsAndTheUiLanguageTheTable) {
    Backend b;
    // " SL " is trimmed and lowercased to sl, which picks the "." thousands and "," decimal
    // separators. ui_language stays 0, so no translations are sent.
    b.core().settings.language = " SL ";
    auto v = b.ok("boot");
    EXPECT_EQ(v["lang"], "sl");
    EXPECT_EQ(v["thousands"], ".");
    EXPECT_EQ(v["decimal"], ",");
    EXPECT_TRUE(v["translations"].empty());  // the UI language is still English
}

TEST(SetLanguage, SlovenianCarriesTheWholeTable) {
    Backend b;
    // "SLV" maps to sl. The command updates the setting, sets ui_language to 1, saves to the
    // database and emits exactly one pos-changed.
    EXPECT_TRUE(b.ok("set_language", R"({"code":"SLV"})").is_null());
    EXPECT_EQ(b.core().settings.language, "sl");
    EXPECT_EQ(ui_language.load(), 1);
    auto stored = db::load_settings(b.core().db);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->language, "sl");
    EXPECT_EQ(b.shell->take(),
              (std::vector<Event>{{"pos-changed", pos_changed_json(b.core().pos_seq)}}));

    auto v = b.ok("boot");
    EXPECT_EQ(v["lang"], "sl");
    const auto table = translation_table();
    const auto added = added_translations();
    // The table sent holds every entry of both lists combined, and each English key maps to its sl
    // text.
    ASSERT_EQ(v["translations"].size(), table.size() + added.size());
    for (const auto& list : {table, added})
        for (const Translation& t : list)
            EXPECT_EQ(v["translations"][std::string(t.en)], t.sl) << t.en;
    EXPECT_EQ(v["translations"]["Cash"], "Gotovina");

    // Asking for the same language again still flags the change.
    b.ok("set_language", R"({"code":"sl"})");
    EXPECT_EQ(b.shell->take(),
              (std::vector<Event>{{"pos-changed", pos_changed_json(b.core().pos_seq)}}));

    // Both an unknown code and an empty one fall back to en and set ui_language back to 0.
    for (const char* code : {"de", ""}) {
        b.ok("set_language", std::string(R"({"code":")") + code + "\"}");
        EXPECT_EQ(b.core().settings.language, "en");
        EXPECT_EQ(ui_language.load(), 0);
    }
    EXPECT_TRUE(b.ok("boot")["translations"].empty());
}

TEST(SetLanguage, AFailedSaveIsIgnored) {
    Backend b;
    b.exec("DROP TABLE settings;");
    // With the settings table dropped the save fails, yet the command still answers null. "si"
    // also maps to sl and is applied in memory.
    EXPECT_TRUE(b.ok("set_language", R"({"code":"si"})").is_null());
    EXPECT_EQ(b.core().settings.language, "sl");
    EXPECT_EQ(ui_language.load(), 1);
}
