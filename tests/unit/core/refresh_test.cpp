// The refresh: publish on change only, toasts in order, then "pos-changed".
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>

#include "core/refresh.h"
#include "i18n/i18n.h"
#include "support/recording_shell.h"

using namespace kestrova;
using namespace std::chrono_literals;

namespace {

// Records events; with fail_toasts, a toast fails as a closed view would.
struct Recorder : test::RecordingShell {
    bool fail_toasts = false;
    bool listening = true;  // whether a page has subscribed
    bool has_listener(std::string_view event) override { return listening && event == "toast"; }
    void emit(std::string_view event, std::string_view payload) override {
        if (fail_toasts && event == "toast") {
            RecordingShell::emit("failed", payload);
            throw std::runtime_error("view gone");
        }
        RecordingShell::emit(event, payload);
    }
};

CartLine line(std::int64_t id, std::int64_t price, std::int64_t qty) {
    CartLine l;
    l.product_id = id;
    l.name = "P" + std::to_string(id);
    l.price = price;
    l.qty = qty;
    l.vat_rate = 22.0;
    return l;
}

struct Fixture {
    Core core;
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
    ShellHandle app{rec};
    Instant t0 = std::chrono::steady_clock::now();
    Fixture() {
        core.settings = settings_default();
        core.links.display = server::make_display_handle();
    }
    std::uint64_t published_version() {
        return server::display_snapshot(*core.links.display).version;
    }
    server::DisplayState published() { return server::display_snapshot(*core.links.display); }
};

}  // namespace

TEST(Refresh, PublishesOnlyOnChangeAndSendsToastsBeforePosChanged) {
    Fixture f;
    EXPECT_EQ(f.published_version(), 0u);
    emit_pos_changed_at(f.app, f.core, f.t0);
    EXPECT_EQ(f.published_version(), 1u);  // the first refresh always publishes
    EXPECT_TRUE(f.rec->events.empty());
    emit_pos_changed_at(f.app, f.core, f.t0);
    EXPECT_EQ(f.published_version(), 1u);
    EXPECT_EQ(f.core.links.last_display.version, 0u);

    // Two commands queue messages before one refresh; the second also changed the view.
    queue_toast(f.core, "first", true);
    queue_toast(f.core, "second \"quoted\"", false);
    f.core.pos.cart.push_back(line(1, 500, 2));
    f.core.changed = true;
    emit_pos_changed_at(f.app, f.core, f.t0);
    EXPECT_EQ(f.published_version(), 2u);
    const std::vector<test::Event> want = {
        {"toast", R"({"ok":true,"msg":"first"})"},
        {"toast", R"({"ok":false,"msg":"second \"quoted\""})"},
        {"pos-changed", R"({"seq":1})"},
    };
    EXPECT_EQ(f.rec->events, want);
    EXPECT_TRUE(f.core.toasts.empty());
    EXPECT_FALSE(f.core.changed);

    // A message alone: a toast, no "pos-changed", no new version.
    f.rec->events.clear();
    queue_toast(f.core, "only a message", true);
    emit_pos_changed_at(f.app, f.core, f.t0);
    ASSERT_EQ(f.rec->events.size(), 1u);
    EXPECT_EQ(f.rec->events[0].name, "toast");
    EXPECT_EQ(f.published_version(), 2u);

    // Each "pos-changed" carries the next number.
    f.rec->events.clear();
    f.core.changed = true;
    emit_pos_changed_at(f.app, f.core, f.t0);
    EXPECT_EQ(f.rec->events, (std::vector<test::Event>{{"pos-changed", R"({"seq":2})"}}));
    EXPECT_EQ(f.core.pos_seq, 2u);
}

TEST(Refresh, DisplayStateContent) {
    Fixture f;
    f.core.pos.cart = {line(1, 1000, 1)};
    f.core.pos.discount_pct = 10.0;
    emit_pos_changed_at(f.app, f.core, f.t0);
    auto s = f.published();
    EXPECT_EQ(s.status, "cart");
    EXPECT_EQ(s.discount_raw, 100);
    EXPECT_EQ(s.vat_label, "incl. VAT");
    EXPECT_EQ(s.customer, "Walk-in Customer");
    EXPECT_EQ(s.lang, "en");
    f.core.pos.discount_pct.reset();
    f.core.pos.discount_cents = 1500;  // shown limited, raw as set
    emit_pos_changed_at(f.app, f.core, f.t0);
    s = f.published();
    EXPECT_EQ(s.discount, "\u20a610.00");
    EXPECT_EQ(s.discount_raw, 1500);
    EXPECT_EQ(s.version, 2u);

    // The same lines in another order are a change.
    f.core.pos.cart = {line(1, 1000, 1), line(2, 300, 1)};
    emit_pos_changed_at(f.app, f.core, f.t0);
    f.core.pos.cart = {line(2, 300, 1), line(1, 1000, 1)};
    emit_pos_changed_at(f.app, f.core, f.t0);
    EXPECT_EQ(f.published_version(), 4u);
    // The payment flag shows as locked.
    f.core.pos.payment_open = true;
    emit_pos_changed_at(f.app, f.core, f.t0);
    EXPECT_TRUE(f.published().locked);
}

TEST(Refresh, NoticeLastsUnderFourSeconds) {
    Fixture f;
    f.core.pos.notice = "Cart cleared";
    f.core.pos.notice_at = f.t0;
    f.core.pos.notice_id = 7;
    emit_pos_changed_at(f.app, f.core, f.t0 + 3999ms);
    EXPECT_EQ(f.published().notice, "Cart cleared");
    EXPECT_EQ(f.published().notice_id, 7u);
    const auto v = f.published_version();
    emit_pos_changed_at(f.app, f.core, f.t0 + 4s);
    EXPECT_EQ(f.published().notice, "");
    EXPECT_EQ(f.published().notice_id, 0u);
    EXPECT_EQ(f.published_version(), v + 1);
    // A clock reading before the notice counts as not yet elapsed.
    emit_pos_changed_at(f.app, f.core, f.t0 - 1s);
    EXPECT_EQ(f.published().notice_id, 7u);
}

TEST(Refresh, PaidScreenForTwentySecondsWhileTheCartIsEmpty) {
    Fixture f;
    Sale sale;
    sale.invoice_no = "PP1-BLAG1-7";
    sale.total = 2250;
    sale.paid = 3000;
    sale.change_due = 750;
    f.core.pos.last_sale = sale;
    f.core.pos.last_sale_at = f.t0;
    emit_pos_changed_at(f.app, f.core, f.t0 + 19s);
    auto s = f.published();
    EXPECT_EQ(s.status, "paid");
    EXPECT_EQ(s.total, "\u20a622.50");
    EXPECT_EQ(s.paid, "\u20a630.00");
    EXPECT_EQ(s.change, "\u20a67.50");
    EXPECT_EQ(s.invoice_no, "PP1-BLAG1-7");
    // A new line ends it at once.
    f.core.pos.cart = {line(1, 100, 1)};
    emit_pos_changed_at(f.app, f.core, f.t0 + 19s);
    EXPECT_EQ(f.published().status, "cart");
    f.core.pos.cart.clear();
    emit_pos_changed_at(f.app, f.core, f.t0 + 19s);
    EXPECT_EQ(f.published().status, "paid");
    emit_pos_changed_at(f.app, f.core, f.t0 + 20s);
    EXPECT_EQ(f.published().status, "idle");
    EXPECT_EQ(f.published().paid, "");
}

TEST(Refresh, FailuresAreSwallowed) {
    Fixture f;
    // A poisoned display lock keeps the old published state; the counter still moves.
    emit_pos_changed_at(f.app, f.core, f.t0);
    try {
        f.core.links.display->modify([](server::DisplayState&) { throw std::runtime_error("x"); });
    } catch (...) {
    }
    f.core.pos.cart = {line(1, 100, 1)};
    emit_pos_changed_at(f.app, f.core, f.t0);
    EXPECT_EQ(f.core.links.display_version, 2u);
    EXPECT_EQ(f.published().version, 0u);  // the poisoned handle serves the default state

    // A failing emit does not stop the other messages, and the queue is emptied.
    f.rec->fail_toasts = true;
    queue_toast(f.core, "a", true);
    queue_toast(f.core, "b", true);
    f.core.changed = true;
    emit_pos_changed_at(f.app, f.core, f.t0);
    ASSERT_EQ(f.rec->events.size(), 3u);
    EXPECT_EQ(f.rec->events[2].name, "pos-changed");
    EXPECT_TRUE(f.core.toasts.empty());
}

TEST(Refresh, LanguageShowsInTheDisplayState) {
    Fixture f;
    f.core.settings.language = " SL ";
    ui_language.store(1);
    emit_pos_changed_at(f.app, f.core, f.t0);
    ui_language.store(0);
    EXPECT_EQ(f.published().lang, "sl");
    EXPECT_EQ(f.published().vat_label, "vklj. DDV");
    EXPECT_EQ(f.published().customer, "Prilo\u017enostni kupec");
}

TEST(Refresh, StartUpToastsWaitForAListenerOrTheEndOfTheWait) {
    struct Case {
        const char* what;
        bool listens_later;  // a page subscribes at t0 + 2 s; otherwise nobody does
        std::vector<test::Event> at_3s;
        std::vector<test::Event> at_5s;
    };
    const std::vector<test::Event> sent = {{"toast", R"({"ok":false,"msg":"Save failed: x"})"},
                                           {"pos-changed", R"({"seq":1})"}};
    const Case cases[] = {
        {"a page listens at 2 s", true, sent, {}},
        {"nobody listens", false, {}, sent},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.rec->listening = false;
        f.core.toasts_wait_until = f.t0 + 4s;
        queue_toast(f.core, "Save failed: x", false);
        f.core.changed = true;
        // The display is published at once; the toast and the pos-changed after it wait.
        emit_pos_changed_at(f.app, f.core, f.t0);
        EXPECT_EQ(f.published_version(), 1u) << c.what;
        EXPECT_TRUE(f.rec->take().empty()) << c.what;
        f.rec->listening = c.listens_later;
        emit_pos_changed_at(f.app, f.core, f.t0 + 3s);
        EXPECT_EQ(f.rec->take(), c.at_3s) << c.what;
        emit_pos_changed_at(f.app, f.core, f.t0 + 5s);
        EXPECT_EQ(f.rec->take(), c.at_5s) << c.what;
        // Past start-up nothing waits any more, whoever listens.
        f.rec->listening = false;
        queue_toast(f.core, "later", true);
        emit_pos_changed_at(f.app, f.core, f.t0 + 5s);
        EXPECT_EQ(f.rec->take().size(), 1u) << c.what;
    }
}
