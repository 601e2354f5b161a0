/*
 * Parses the page's "PAGE:SEQ" tickets and holds each call until its turn. next_ maps a page to
 * the next sequence number it expects, starting at 1, and pages_ records the order in which pages
 * were first seen. pass waits under mutex_ until that number reaches the ticket, posts, then
 * raises the number and wakes every waiter.
 */
#include "platform/call_order.h"

#include <algorithm>
#include <charconv>

namespace kestrova::platform {

namespace {
constexpr std::size_t kPagesKept = 32;
}

std::optional<CallTicket> parse_call_ticket(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto page = text.substr(0, colon);
    const auto seq = text.substr(colon + 1);
    // Fifteen decimal digits stay below 2^64, so from_chars cannot overflow here.
    if (page.empty() || page.size() > 64 || seq.empty() || seq.size() > 15) return std::nullopt;
    if (!std::ranges::all_of(
            page, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, err] = std::from_chars(seq.data(), seq.data() + seq.size(), n);
    if (err != std::errc{} || end != seq.data() + seq.size() || n == 0) return std::nullopt;
    return CallTicket{std::string(page), n};
}

std::uint64_t& CallOrder::next_for(const std::string& page) {
    auto it = next_.find(page);
    if (it != next_.end()) return it->second;
    // At 32 pages the page first seen longest ago loses its count, and a later call from it starts
    // again at 1.
    if (pages_.size() >= kPagesKept) {
        next_.erase(pages_.front());
        pages_.pop_front();
    }
    pages_.push_back(page);
    return next_.emplace(page, 1).first->second;
}

void CallOrder::pass(const CallTicket& ticket, const std::function<void()>& post) {
    std::unique_lock lock(mutex_);
    // The lock is released while waiting. Once hold_ passes, the call is posted even if the
    // predicate is still false: a seq 3 ticket with next at 1 goes ahead without calls 1 and 2.
    wake_.wait_for(lock, hold_, [&] { return next_for(ticket.page) >= ticket.seq; });
    post();
    // This is looked up again because, while the lock was released, another page may have evicted
    // this entry.
    auto& next = next_for(ticket.page);
    // max keeps a late earlier call from lowering the count: after 3 is posted, next is 4, and a
    // late 1 leaves it at 4.
    next = std::max(next, ticket.seq + 1);
    wake_.notify_all();
}

}  // namespace kestrova::platform
