// Eight threads make their first Slovenian lookup at the same moment (meant for ThreadSanitizer
// too).
#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <string_view>
#include <thread>
#include <vector>

#include "i18n/i18n.h"

namespace kestrova {
namespace {

TEST(I18nThreads, EightThreadsFirstSlovenianLookup) {
    ASSERT_FALSE(translation_map_built());
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::array<std::string_view, kThreads> cash{};
    std::array<std::string, kThreads> money{};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ui_language.store(1);  // every thread writes and reads the byte without a lock
            start.arrive_and_wait();
            cash[i] = tr("Cash");
            money[i] = format_money(123456);
            for (const Translation& t : translation_table()) {
                if (tr(t.en).data() != t.sl.data()) cash[i] = "mismatch";
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(translation_map_built());
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(cash[i], "Gotovina");
        EXPECT_EQ(cash[i].data(), cash[0].data());
        EXPECT_EQ(money[i], "1.234,56");
    }
    ui_language = 0;
}

}  // namespace
}  // namespace kestrova
