#include "core/refresh.h"

#include <chrono>

#include "i18n/i18n.h"
#include "json/writer.h"
#include "models/pos_view.h"

namespace kestrova {

namespace {

// Whole seconds elapsed since `since` are below `limit`; a clock reading before it counts as
// not yet elapsed.
bool younger_than(Instant since, Instant now, long long limit) {
    if (now < since) return true;
    return std::chrono::duration_cast<std::chrono::seconds>(now - since).count() < limit;
}

// Events are best effort: a failed emit must not stop the rest of the refresh.
void emit_quietly(const ShellHandle& app, std::string_view event, std::string_view payload) {
    try {
        app.emit(event, payload);
    } catch (...) {
    }
}

}  // namespace

server::DisplayState build_display_state(const Core& core, Instant now) {
    const Settings& st = core.settings;
    const std::string& cur = st.currency_symbol;
    const CartTotals totals = totals_of(core.pos.cart, core.pos.discount_pct,
                                        core.pos.discount_cents, st.prices_include_vat);

    server::DisplayState s;
    s.lang = is_slovenian(st.language) ? "sl" : "en";
    s.theme = st.theme;
    s.shop_name = st.shop_name;
    s.currency = cur;
    s.status = core.pos.cart.empty() ? "idle" : "cart";
    s.customer = walk_in_label(st.walk_in_name);
    if (core.pos.customer_id) {
        for (const Customer& c : core.lookups.customers) {
            if (c.id == *core.pos.customer_id) {
                s.customer = c.name;
                break;
            }
        }
    }
    s.items.reserve(core.pos.cart.size());
    for (const CartLine& l : core.pos.cart) {
        s.items.push_back({l.product_id, l.name, l.qty, money_text(cur, l.price),
                           money_text(cur, saturate(static_cast<__int128>(l.price) * l.qty))});
        s.item_count = saturate(static_cast<__int128>(s.item_count) + l.qty);
    }
    s.subtotal = money_text(cur, totals.subtotal);
    s.discount = money_text(cur, totals.discount);
    s.vat_label = std::string(st.prices_include_vat ? tr("incl. VAT") : tr("VAT"));
    s.vat = money_text(cur, totals.vat);
    s.total = money_text(cur, totals.total);
    s.customer_id = core.pos.customer_id;
    s.discount_pct = core.pos.discount_pct;
    s.locked = core.pos.payment_open;
    // Unlike the shown discount, this one is not limited to the subtotal.
    s.discount_raw = raw_discount(core.pos.cart, core.pos.discount_pct, core.pos.discount_cents);
    if (core.pos.notice && core.pos.notice_at && younger_than(*core.pos.notice_at, now, 4)) {
        s.notice = *core.pos.notice;
        s.notice_id = core.pos.notice_id;
    }
    if (core.pos.cart.empty() && core.pos.last_sale && core.pos.last_sale_at &&
        younger_than(*core.pos.last_sale_at, now, 20)) {
        const Sale& sale = *core.pos.last_sale;
        s.status = "paid";
        s.total = money_text(cur, sale.total);
        s.paid = money_text(cur, sale.paid);
        s.change = money_text(cur, sale.change_due);
        s.invoice_no = sale.invoice_no;
    }
    return s;
}

std::string toast_json(const Toast& toast) {
    json::JsonOut o;
    o.begin_object();
    o.key("ok");
    o.value(toast.ok);
    o.key("msg");
    o.value(toast.msg);
    o.end_object();
    return std::move(o.out);
}

std::string pos_changed_json(std::uint64_t seq) {
    json::JsonOut o;
    o.begin_object();
    o.key("seq");
    o.value(seq);
    o.end_object();
    return std::move(o.out);
}

void queue_toast(Core& core, std::string msg, bool ok) {
    core.toasts.push_back(Toast{std::move(msg), ok});
}

void emit_pos_changed_at(const ShellHandle& app, Core& core, Instant now) {
    server::DisplayState s = build_display_state(core, now);
    if (s != core.links.last_display) {
        core.links.last_display = server::clone_display_state(s);
        s.version = ++core.links.display_version;
        // A poisoned display lock drops the state; the copy and the counter move on regardless.
        if (core.links.display) server::publish_display_state(*core.links.display, std::move(s));
    }
    // A toast queued at start-up would be sent before the page listens and be lost; it waits
    // (with the "pos-changed" that follows it) for a listener, or until the wait is over.
    if (core.toasts_wait_until) {
        if (now >= *core.toasts_wait_until || app.has_listener("toast"))
            core.toasts_wait_until.reset();
        else if (!core.toasts.empty())
            return;
    }
    std::vector<Toast> toasts = std::move(core.toasts);
    core.toasts.clear();
    for (const Toast& t : toasts) emit_quietly(app, "toast", toast_json(t));
    if (core.changed) {
        core.changed = false;
        emit_quietly(app, "pos-changed", pos_changed_json(++core.pos_seq));
    }
}

void emit_pos_changed(const ShellHandle& app, Core& core) {
    emit_pos_changed_at(app, core, std::chrono::steady_clock::now());
}

}  // namespace kestrova
