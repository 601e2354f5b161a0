#pragma once
// Core: everything the backend keeps in memory between two commands, behind one mutex.
//
// The mutex poisons: when a unit of work ends abnormally (an exception) while holding it, a
// sticky mark is set and every later lock answers "poisoned lock: another task failed inside".
//
//   auto cell = std::make_shared<CoreCell>();          // start-up fills cell->core, then shares it
//   auto g = lock_core(*cell);                          // Result<CoreGuard>
//   if (!g) return fail(g.error());                      // the poisoned text
//   (*g)->pos.cart.push_back(...);                       // Core& through the guard
//   auto r = with_core(*cell, [&](Core& core) -> Result<int> { ... });   // poisons on a throw
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/money.h"
#include "db/database.h"
#include "db/lookups.h"
#include "db/sales.h"
#include "documents/mail/jobs.h"
#include "json/result.h"
#include "models/settings.h"
#include "server/display_state.h"
#include "server/server.h"

namespace kestrova {

// Loaded certificate, key and HTTPS client of fiscal verification (owned by the fiscal module).
struct FiscalClient;

using db::Category;
using db::Customer;
using db::Sale;
using db::Seller;
using db::VatClass;

// What a completed sale still has to produce (receipt, PDF or e-mail) once its fiscal answer is
// in.
using SaleOutput = mail::SaleOutput;

// A message queued for the page; sent as the event "toast" by the refresh.
struct Toast {
    std::string msg;
    bool ok = true;

    bool operator==(const Toast&) const = default;
};

using Instant = std::chrono::steady_clock::time_point;

// The sale being rung up, and what the screens show of it besides the cart.
struct PosState {
    std::vector<CartLine> cart;
    std::optional<double> discount_pct;  // takes precedence over discount_cents
    std::int64_t discount_cents = 0;
    std::optional<std::int64_t> customer_id;
    bool payment_open = false;
    std::optional<Instant> last_sale_at;  // set together with last_sale
    std::optional<Sale> last_sale;
    std::optional<Instant> notice_at;   // set together with notice
    std::optional<std::string> notice;  // the work-screen notice
    std::uint64_t notice_id = 0;
};

// The lookup lists, refilled by the reloads of core/lookup_lists.h.
struct Lookups {
    std::vector<VatClass> vat_classes;
    std::vector<Category> categories;
    std::vector<Customer> customers;
    std::vector<Seller> sellers;  // the active sellers
};

// What Core shares with the LAN server (the handles are never replaced, only their values),
// and the copy of the display state published last.
struct Links {
    std::string server_url;
    server::DisplayHandle display;
    server::StatusHandle server_status;
    server::TokenHandle work_token;
    server::DisplayState last_display;  // kept with version 0
    std::uint64_t display_version = 0;
};

// Fiscal verification's state between commands.
struct FiscalState {
    std::shared_ptr<FiscalClient> fiscal_client;
    std::set<std::int64_t> fiscal_in_flight;
    std::map<std::int64_t, SaleOutput> pending_outputs;
    std::optional<Instant> last_fiscal_sweep;
};

struct Core {
    Settings settings;
    std::filesystem::path data_dir;
    db::Connection db;
    PosState pos;
    Lookups lookups;
    Links links;
    FiscalState fiscal;
    std::vector<Toast> toasts;  // sent and emptied by the refresh
    bool changed = false;       // the view changed since the last refresh
    // Until then toasts wait for the page to listen: start-up queues some before any page
    // exists. Set by start-up only.
    std::optional<Instant> toasts_wait_until;
    // How many "pos-changed" events were sent; each carries its number, and a view carries the
    // number of the event that announces it, so the page can tell a change it already shows.
    std::uint64_t pos_seq = 0;
};

inline constexpr std::string_view poisoned_lock_text = "poisoned lock: another task failed inside";

// Core with its mutex and the poison mark. Start-up owns it through a shared pointer.
struct CoreCell {
    std::mutex mutex;
    bool poisoned = false;  // guarded by mutex; never cleared
    Core core;
};
using CoreHandle = std::shared_ptr<CoreCell>;

// Holds the Core lock. When the guard is destroyed by an exception unwinding through its
// holder, the lock is poisoned before it is released.
class CoreGuard {
public:
    CoreGuard(CoreGuard&& o) noexcept = default;
    CoreGuard& operator=(CoreGuard&&) = delete;
    ~CoreGuard() {
        if (cell_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_)
            cell_->poisoned = true;
    }

    Core& operator*() const { return cell_->core; }
    Core* operator->() const { return &cell_->core; }
    Core& core() const { return cell_->core; }
    // Marks the lock poisoned (a unit of work that failed in a way the caller caught).
    void poison() const { cell_->poisoned = true; }

private:
    friend Result<CoreGuard> lock_core(CoreCell& cell);
    CoreGuard(CoreCell& cell, std::unique_lock<std::mutex> lock)
        : cell_(&cell), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    CoreCell* cell_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
};

// Locks Core; the poisoned text when an earlier holder failed (the lock is then released).
inline Result<CoreGuard> lock_core(CoreCell& cell) {
    std::unique_lock lock(cell.mutex);
    if (cell.poisoned) return fail(std::string(poisoned_lock_text));
    return CoreGuard(cell, std::move(lock));
}

// Whether an earlier holder failed (takes the lock for a moment).
inline bool core_poisoned(CoreCell& cell) {
    std::lock_guard lock(cell.mutex);
    return cell.poisoned;
}

// Runs fn(Core&) under the lock. fn returns a Result<T> (or void). An exception from fn
// poisons the lock and is answered with the poisoned text; it never leaves this function.
template <class Fn>
auto with_core(CoreCell& cell, Fn&& fn) {
    using R = std::invoke_result_t<Fn&, Core&>;
    using Out = std::conditional_t<std::is_void_v<R>, Result<void>, R>;
    auto g = lock_core(cell);
    if (!g) return Out(std::unexpected(g.error()));
    try {
        if constexpr (std::is_void_v<R>) {
            fn(g->core());
            return Out{};
        } else {
            return Out(fn(g->core()));
        }
    } catch (...) {
        g->poison();
        return Out(std::unexpected(std::string(poisoned_lock_text)));
    }
}

}  // namespace kestrova
