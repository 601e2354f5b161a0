// The lookup map is built only by the first Slovenian lookup, and only once.
#include <gtest/gtest.h>

#include <string>

#include "i18n/i18n.h"

namespace kestrova {
namespace {

TEST(I18nLazyMap, EnglishNeverBuildsMapAndSlovenianBuildsItOnce) {
    ui_language = 0;
    EXPECT_FALSE(translation_map_built());
    const std::string cash = "Cash";
    EXPECT_EQ(tr(cash).data(), cash.data());  // the argument itself, not a copy
    EXPECT_EQ(tr("Cash"), "Cash");
    EXPECT_EQ(tr_fmt("Added {0}", {"Milk"}), "Added Milk");
    for (const Translation& t : translation_table()) EXPECT_EQ(tr(t.en), t.en);
    EXPECT_TRUE(translations_for_page().empty());
    EXPECT_FALSE(translation_map_built());

    // The page's table is walked from the table itself: it does not build the map either.
    ui_language = 1;
    EXPECT_EQ(translations_for_page().size(), 570u);
    EXPECT_EQ(translations_for_page().data(), translation_table().data());
    EXPECT_FALSE(translation_map_built());

    const std::string_view first = tr("Cash");
    EXPECT_TRUE(translation_map_built());
    EXPECT_EQ(first, "Gotovina");

    // Switching to English and back keeps the map built the first time.
    ui_language = 0;
    EXPECT_EQ(tr("Cash"), "Cash");
    EXPECT_TRUE(translation_map_built());
    ui_language = 1;
    const std::string_view again = tr("Cash");
    EXPECT_EQ(again, "Gotovina");
    EXPECT_EQ(again.data(), first.data());
    ui_language = 0;
}

}  // namespace
}  // namespace kestrova
