/*
 * Applies commands from the work screen to the cart held in Core. remote_command_worker takes each
 * command from the channel, locks Core, passes the command to apply_remote_cmd and refreshes the
 * page. apply_remote_cmd dispatches on the command's variant type and answers the work screen
 * through a notice made of a text, a time and an id. While the PC's payment dialog is open, every
 * command is refused.
 */
#include "pos/remote_worker.h"
#include "i18n/white_space.h"

#include <chrono>
#include <optional>
#include <type_traits>

#include "core/refresh.h"
#include "db/products.h"
#include "i18n/i18n.h"
#include "pos/amount.h"
#include "pos/cart.h"

namespace kestrova {

namespace {

void set_notice(Core& core, std::string text, Instant now) {
    // The id changes on every notice, so the same text set twice still counts as a new notice.
    ++core.pos.notice_id;
    core.pos.notice_at = now;
    core.pos.notice = std::move(text);
}

void set_error_notice(Core& core, std::string_view message, Instant now) {
    set_notice(core, "\u26a0 " + std::string(message), now);
}

// The index of the product's first line, if it has one.
std::optional<std::size_t> first_line(const Core& core, std::int64_t product_id) {
    const auto& cart = core.pos.cart;
    for (std::size_t i = 0; i < cart.size(); ++i)
        if (cart[i].product_id == product_id) return i;
    return std::nullopt;
}

}  // namespace

void apply_remote_cmd(const ShellHandle& app, Core& core, const server::RemoteCmd& cmd,
                      Instant now) {
    // The refusal comes before dispatch, so the cart is untouched and changed is not set.
    if (core.pos.payment_open) {
        set_error_notice(core, tr("Payment in progress on the PC \u2013 cart is locked"), now);
        return;
    }
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            namespace r = server::remote;
            if constexpr (std::is_same_v<C, r::Add> || std::is_same_v<C, r::Inc>) {
                if (auto added = add_product_by_id(core, c.product_id); !added)
                    set_error_notice(core, added.error(), now);
            } else if constexpr (std::is_same_v<C, r::Dec>) {
                // A product with no line in the cart is ignored without any notice.
                if (auto idx = first_line(core, c.product_id)) cart_dec(core, *idx);
            } else if constexpr (std::is_same_v<C, r::Remove>) {
                if (auto idx = first_line(core, c.product_id)) cart_remove(core, *idx);
            } else if constexpr (std::is_same_v<C, r::Clear>) {
                cart_clear(core);
                set_notice(core, std::string(tr("Cart cleared")), now);
            } else if constexpr (std::is_same_v<C, r::Scan>) {
                auto product = db::find_product_by_barcode(core.db, c.code);
                // A failed lookup and a missing product give the same notice, which shows the
                // scanned code trimmed.
                if (!product || !*product) {
                    set_error_notice(
                        core, tr_fmt("No product with barcode '{0}'", {trim_white_space(c.code)}),
                        now);
                } else if (auto added = add_product_to_cart(core, **product); !added) {
                    set_error_notice(core, added.error(), now);
                } else {
                    set_notice(core, tr_fmt("Added {0}", {(*product)->name}), now);
                }
            } else if constexpr (std::is_same_v<C, r::Pay>) {
                if (core.pos.cart.empty()) {
                    set_error_notice(core, tr("Cart is empty"), now);
                } else {
                    // The flag is set before the emit, so later commands are refused by the
                    // payment check even when the emit throws.
                    core.pos.payment_open = true;
                    try {
                        // An emit failure is swallowed; the toast and the notice still follow.
                        app.emit("open-payment", "null");
                    } catch (...) {
                    }
                    queue_toast(
                        core,
                        std::string(tr("\U0001f4f1 Payment requested from mobile work screen")),
                        true);
                    set_notice(core, std::string(tr("Payment opened on the PC")), now);
                }
            }
        },
        cmd);
    // Set for every command that got past the payment check, including ones that changed nothing.
    core.changed = true;
}

void remote_command_worker(CoreHandle core, ShellHandle app, server::RemoteReceiver rx) {
    while (auto cmd = rx.receive()) {
        auto guard = lock_core(*core);
        if (!guard) break;  // poisoned: the command is dropped and the worker ends
        try {
            apply_remote_cmd(app, **guard, *cmd, std::chrono::steady_clock::now());
            emit_pos_changed(app, **guard);
        } catch (...) {
            // Any exception poisons the lock, so other holders see a poisoned Core, and this
            // worker stops.
            guard->poison();
            break;
        }
    }
    // Reached on every exit from the loop.
    rx.close();
}

}  // namespace kestrova
