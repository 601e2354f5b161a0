#pragma once
// The test host receives a page's calls over several connections at once, so a call sent second
// can reach the command queue first. The page numbers its calls; a call waits here until every
// earlier call of its page has been posted (or until `hold` has passed, should one never come),
// so the backend runs them in the order sent, as through the window's single channel.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::platform {

struct CallTicket {
    std::string page;
    std::uint64_t seq = 0;
};

// "PAGE:SEQ" with PAGE 1–64 lowercase hex digits and SEQ 1–15 decimal digits, not 0.
std::optional<CallTicket> parse_call_ticket(std::string_view text);

class CallOrder {
public:
    explicit CallOrder(std::chrono::milliseconds hold) : hold_(hold) {}
    // Runs `post` once the ticket's turn has come; `post` runs under the gate's lock, so it
    // must only hand the call on.
    void pass(const CallTicket& ticket, const std::function<void()>& post);

private:
    std::uint64_t& next_for(const std::string& page);
    std::chrono::milliseconds hold_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::string, std::uint64_t> next_;
    std::deque<std::string> pages_;  // oldest first; a reloaded page leaves its count behind
};

}  // namespace kestrova::platform
