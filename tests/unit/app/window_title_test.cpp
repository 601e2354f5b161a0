/*
 * Table test of main_window_title. A non-blank key name adds " - name". Premise and device,
 * trimmed, are joined by "-" in parentheses when either is non-blank. Unicode no-break and
 * ideographic spaces count as blank.
 */
#include "app/window_title.h"

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

TEST(WindowTitle, Composition) {
    struct Case {
        const char* key_name;
        const char* premise;
        const char* device;
        const char* title;
    };
    const Case cases[] = {
        {"", "PP1", "BLAG1", "Kestrova (PP1-BLAG1)"},
        {"", "", "", "Kestrova"},
        {"N", "", "", "Kestrova - N"},
        {"N", " PP1 ", "", "Kestrova - N (PP1-)"},
        {"", "", "BLAG1", "Kestrova (-BLAG1)"},
        {"", " \t", "\xc2\xa0\xe3\x80\x80",
         "Kestrova"},  // no-break and ideographic spaces are blank
        {"Shop, d.o.o. key", "P P", "B", "Kestrova - Shop, d.o.o. key (P P-B)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(main_window_title(c.key_name, c.premise, c.device), c.title);
}

}  // namespace
}  // namespace kestrova::app
