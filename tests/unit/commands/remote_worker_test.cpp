// The remote-command worker on a real thread with the real channel.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/refresh.h"
#include "pos/remote_worker.h"
#include "support.h"

using namespace kestrova;
using namespace std::chrono_literals;
using kestrova::test::Backend;
using kestrova::test::Event;
namespace remote = kestrova::server::remote;

namespace {

// A Backend plus the remote command worker, running on an async thread that owns the receiving
// end. Stock is Coffee 10, Last Unit 1 and Tea 9. Negative stock is disallowed, so a second unit
// of Last Unit is refused.
struct Worker : Backend {
    server::RemoteSender tx;
    std::future<void> done;

    Worker() {
        exec(
            "DELETE FROM products;"
            "INSERT INTO products(id, name, barcode, price, stock, low_stock) VALUES "
            "(1, 'Coffee', '111', 250, 10, 5), (2, 'Last Unit', '222', 1000, 1, 5), (4, 'Tea', "
            "'444', 300, 9, 5);");
        core().settings.allow_negative_stock = false;
        // A copy of the server's sender, taken before remote_rx is moved into the worker.
        tx = server_state->remote_tx->sender;
        done = std::async(std::launch::async, [this, rx = std::move(remote_rx)]() mutable {
            remote_command_worker(cell, app(), std::move(rx));
        });
    }
    // Closes the test's sender and drops the server state that holds the other one, so the worker
    // can see the channel end. It then waits at most 5 s.
    ~Worker() {
        tx.close();
        server_state.reset();
        done.wait_for(5s);
    }

    // Sends the commands and waits until the worker has published the last notice id given.
    void send(std::initializer_list<server::RemoteCmd> cmds) {
        // Every send must be accepted. Commands apply asynchronously, so callers then wait on
        // notice_id through wait_for.
        for (const auto& c : cmds) ASSERT_TRUE(tx.send(c));
    }
    template <class Pred>
    bool wait_for(Pred pred) {
        // Polls 1000 × 5 ms, about 5 s, locking Core each round. A poisoned lock makes g false, so
        // pred is never called on it.
        for (int i = 0; i < 1000; ++i) {
            {
                auto g = lock_core(*cell);
                if (g && pred(**g)) return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // True only when the worker's thread returns within 5 s.
    bool ended() { return done.wait_for(5s) == std::future_status::ready; }
};

}  // namespace

TEST(RemoteWorker, AppliesInOrderWithNotices) {
    Worker w;
    w.send({remote::Add{1}, remote::Add{1}, remote::Dec{1}, remote::Add{4}, remote::Add{404}});
    // Five commands bring notice_id only to 1, so the first four post no notice. Coffee goes 1, 2,
    // then back to 1, Tea is added, and id 404 gives the warning.
    ASSERT_TRUE(w.wait_for([](Core& c) { return c.pos.notice_id == 1; }));
    {
        auto g = lock_core(*w.cell);
        Core& c = **g;
        ASSERT_EQ(c.pos.cart.size(), 2u);
        EXPECT_EQ(c.pos.cart[0].product_id, 1);
        EXPECT_EQ(c.pos.cart[0].qty, 1);
        EXPECT_EQ(c.pos.cart[1].product_id, 4);
        EXPECT_EQ(c.pos.notice, "\u26a0 Product not found");
    }
    // The padded scan is reported with the barcode trimmed to '999'.
    w.send({remote::Scan{" 999 "}});
    ASSERT_TRUE(w.wait_for([](Core& c) { return c.pos.notice_id == 2; }));
    EXPECT_EQ(w.core().pos.notice, "\u26a0 No product with barcode '999'");
    w.send({remote::Scan{"222"}, remote::Scan{"222"}});
    // Both scans post a notice, moving the id from 2 to 4. The second is refused because only one
    // unit is in stock.
    ASSERT_TRUE(w.wait_for([](Core& c) { return c.pos.notice_id == 4; }));
    EXPECT_EQ(w.core().pos.notice, "\u26a0 Last Unit: only 1 in stock");
    w.send({remote::Remove{4}, remote::Dec{77}, remote::Remove{77}, remote::Clear{}});
    // Four commands raise the id from 4 to 5, so only Clear posts a notice. Removing or
    // decrementing an id that is not in the cart (4 was already removed by then? no, 4 is Tea, 77
    // is absent) stays silent for 77.
    ASSERT_TRUE(w.wait_for([](Core& c) { return c.pos.notice_id == 5; }));
    EXPECT_EQ(w.core().pos.notice, "Cart cleared");
    EXPECT_TRUE(w.core().pos.cart.empty());
    // The published display state carries the latest notice.
    auto shown = server::display_snapshot(*w.core().links.display);
    EXPECT_EQ(shown.notice, "Cart cleared");
    EXPECT_EQ(shown.notice_id, 5u);
}

TEST(RemoteWorker, PaymentRequest) {
    Worker w;
    w.send({remote::Pay{}});
    ASSERT_TRUE(w.wait_for([](Core& c) { return c.pos.notice_id == 1; }));
    // An empty cart refuses the payment with a warning and opens no dialog. The following take()
    // discards these events.
    EXPECT_EQ(w.core().pos.notice, "\u26a0 Cart is empty");
    EXPECT_FALSE(w.core().pos.payment_open);
    w.shell->take();

    w.send({remote::Add{1}, remote::Pay{}});
    ASSERT_TRUE(w.wait_for([](Core& c) { return c.pos.notice_id == 2; }));
    EXPECT_TRUE(w.core().pos.payment_open);
    EXPECT_EQ(w.core().pos.notice, "Payment opened on the PC");
    auto events = w.shell->take();
    // The last three events must be the dialog request, the toast and the pos-changed for the
    // current pos_seq.
    const std::vector<Event> pay_events(events.end() - 3, events.end());
    EXPECT_EQ(
        pay_events,
        (std::vector<Event>{
            {"open-payment", "null"},
            {"toast",
             "{\"ok\":true,\"msg\":\"\U0001f4f1 Payment requested from mobile work screen\"}"},
            {"pos-changed", pos_changed_json(w.core().pos_seq)}}));

    // While the dialog is open every command is refused, nothing changes and no second
    // "open-payment" is sent; the refresh still publishes the notice.
    const auto version = w.core().links.display_version;
    w.send({remote::Add{1}, remote::Pay{}, remote::Clear{}});
    // Each of the three refused commands posts the locked-cart warning, taking the id from 2 to 5.
    // The cart stays at one Coffee.
    ASSERT_TRUE(w.wait_for([](Core& c) { return c.pos.notice_id == 5; }));
    EXPECT_EQ(w.core().pos.notice, "\u26a0 Payment in progress on the PC \u2013 cart is locked");
    EXPECT_EQ(w.core().pos.cart.size(), 1u);
    EXPECT_EQ(w.core().pos.cart[0].qty, 1);
    EXPECT_GT(w.core().links.display_version, version);
    for (const auto& e : w.shell->take()) {
        EXPECT_NE(e.name, "open-payment");
        EXPECT_NE(e.name, "pos-changed");
    }
}

TEST(RemoteWorker, EndsWhenTheChannelCloses) {
    Worker w;
    w.send({remote::Add{1}});
    // Both copies of the sender are closed, so the worker applies what was already queued and then
    // returns.
    w.tx.close();
    w.server_state->remote_tx->sender.close();
    EXPECT_TRUE(w.ended());
    EXPECT_EQ(w.core().pos.cart.size(), 1u);  // what was sent before the close is applied
    // The receiving side is gone: the server's next send fails.
    server::RemoteSender again = w.server_state->remote_tx->sender;
    // The worker has dropped the receiver, so even a fresh copy of the sender fails to send.
    EXPECT_FALSE(again.send(remote::Clear{}));
}

TEST(RemoteWorker, EndsOnAPoisonedLock) {
    Worker w;
    w.send({remote::Add{1}});
    ASSERT_TRUE(w.wait_for([](Core& c) { return c.pos.cart.size() == 1; }));
    (void)with_core(*w.cell, [](Core&) -> Result<int> { throw std::runtime_error("fault"); });
    w.send({remote::Add{1}});
    EXPECT_TRUE(w.ended());
    EXPECT_FALSE(w.tx.send(remote::Add{1}));  // the worker dropped its end
}
