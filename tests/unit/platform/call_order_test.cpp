/*
 * Tests call tickets and CallOrder, which runs each page's calls in sequence order even when they
 * arrive out of order. A ticket is read from "page:seq" text: a page of lowercase characters, 1 to
 * 64 long, and a positive sequence number of at most 15 digits. pass blocks until the ticket's
 * predecessor on the same page has passed, or until the hold given to the constructor runs out,
 * then runs the action. Pages never wait on each other.
 */
#include "platform/call_order.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace kestrova::platform;
using namespace std::chrono_literals;

TEST(CallTicket, Parsing) {
    struct Case {
        const char* text;
        bool ok;
        const char* page;
        std::uint64_t seq;
    };
    const Case cases[] = {
        {"0a9f:1", true, "0a9f", 1},
        {"abc:123456789012345", true, "abc", 123456789012345},
        {"abc:1234567890123456", false, "", 0},  // too long a number
        {"abc:0", false, "", 0},
        {"abc:-1", false, "", 0},
        {"abc:", false, "", 0},
        {":5", false, "", 0},
        {"ABC:5", false, "", 0},  // lowercase only
        {"a b:5", false, "", 0},
        {"abc5", false, "", 0},
        {"", false, "", 0},
    };
    for (const auto& c : cases) {
        auto t = parse_call_ticket(c.text);
        EXPECT_EQ(t.has_value(), c.ok) << c.text;
        if (t && c.ok) {
            EXPECT_EQ(t->page, c.page);
            EXPECT_EQ(t->seq, c.seq);
        }
    }
    // A 64-character page is accepted and 65 is refused.
    EXPECT_TRUE(parse_call_ticket(std::string(64, 'f') + ":1"));
    EXPECT_FALSE(parse_call_ticket(std::string(65, 'f') + ":1"));
}

// Calls that arrive last-first are posted first-first; another page is not held by them.
TEST(CallOrder, ArrivalsOutOfOrderArePostedInOrder) {
    // The 10-second hold is far longer than the test, so only ordering, not the timeout, can
    // release the waiting calls.
    CallOrder order(10s);
    std::mutex m;
    std::vector<std::string> posted;
    auto post = [&](std::string what) {
        std::lock_guard lock(m);
        posted.push_back(std::move(what));
    };
    std::vector<std::thread> threads;
    // Threads for 5, 4, 3 and 2 start 20 ms apart, so they arrive last-first and each blocks on
    // its missing predecessor.
    for (std::uint64_t seq = 5; seq >= 2; --seq) {
        threads.emplace_back([&, seq] {
            order.pass({"aa", seq}, [&] { post("aa" + std::to_string(seq)); });
        });
        std::this_thread::sleep_for(20ms);
    }
    // bb1 runs on the main thread at once, before aa1 frees the chain.
    order.pass({"bb", 1}, [&] { post("bb1"); });  // not held behind page aa
    order.pass({"aa", 1}, [&] { post("aa1"); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(posted, (std::vector<std::string>{"bb1", "aa1", "aa2", "aa3", "aa4", "aa5"}));
}

// A call whose predecessor never comes goes after the hold; the latecomer then goes at once.
TEST(CallOrder, AMissingCallHoldsTheNextOnlyForTheHold) {
    CallOrder order(1s);
    std::vector<std::uint64_t> posted;
    const auto start = std::chrono::steady_clock::now();
    order.pass({"cc", 2}, [&] { posted.push_back(2); });
    // No call 1 had arrived, so call 2 waited out the full one-second hold.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
    const auto late = std::chrono::steady_clock::now();
    order.pass({"cc", 1}, [&] { posted.push_back(1); });
    // Call 3 follows the already-passed call 2 without waiting.
    order.pass({"cc", 3}, [&] { posted.push_back(3); });
    EXPECT_LT(std::chrono::steady_clock::now() - late, 1s);  // neither waited for the hold
    EXPECT_EQ(posted, (std::vector<std::uint64_t>{2, 1, 3}));
}
