#pragma once
// Core: everything the backend keeps in memory between two commands, behind one mutex.
//
// The mutex poisons: when a unit of work ends abnormally (an exception) while holding it, a
// sticky mark is set and every later lock answers "poisoned lock: another task failed inside".
//
//   auto cell = std::make_shared<CoreCell>();          // start-up fills cell->core, then shares it
//   auto g = lock_core(*cell);                          // Result<CoreGuard>
//   if (!g) return fail(g.error());                      // the poisoned text
//   (*g)->cart.push_back(...);                           // Core& through the guard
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

#include "db/database.h"
#include "db/lookups.h"
#include "db/sales.h"
#include "json/result.h"
#include "models/settings.h"
#include "pos/money.h"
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
// in. A stand-in until the sale output module defines it.
struct SaleOutput {
    enum class Kind { receipt, pdf, email } kind = Kind::pdf;
    std::string email;  // the checked address, for Kind::email
};

// A message queued for the page; sent as the event "toast" by the refresh.
struct Toast {
    std::string msg;
    bool ok = true;

    bool operator==(const Toast&) const = default;
};

using Instant = std::chrono::steady_clock::time_point;

struct Core {
    Settings settings;
    std::optional<double> discount_pct;
    std::optional<std::int64_t> customer_id;
    server::DisplayState last_display;  // the state published last, kept with version 0
    std::optional<Instant> last_sale_at;  // set together with last_sale
    std::optional<Sale> last_sale;
    std::filesystem::path data_dir;
    std::vector<VatClass> vat_classes;
    std::vector<Category> categories;
    std::vector<Customer> customers;
    std::vector<Seller> sellers;  // the active sellers
    std::vector<CartLine> cart;
    std::string server_url;
    std::vector<Toast> toasts;
    std::optional<Instant> notice_at;  // set together with notice
    std::optional<std::string> notice;
    std::optional<Instant> last_fiscal_sweep;
    db::Connection db;
    server::DisplayHandle display;       // shared with the LAN server
    server::StatusHandle server_status;  // shared with the LAN server
    server::TokenHandle work_token;      // shared with the LAN server
    std::set<std::int64_t> fiscal_in_flight;
    std::map<std::int64_t, SaleOutput> pending_outputs;
    std::int64_t discount_cents = 0;
    std::uint64_t display_version = 0;
    std::uint64_t notice_id = 0;
    std::shared_ptr<FiscalClient> fiscal_client;
    bool payment_open = false;
    bool changed = false;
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
        if (cell_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) cell_->poisoned = true;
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
