#pragma once
// The state of the customer display and the work screen: built and published by the point-of-sale
// refresh, read by the LAN server, which never locks Core.
//
// Publishing (the refresh, with Core locked):
//   DisplayState s = ...;                       // built with version 0
//   if (s != links.last_display) {              // compare with the copy kept from the last publish
//       links.last_display = clone_display_state(s);
//       s.version = ++links.display_version;
//       publish_display_state(*links.display, std::move(s));  // skipped when poisoned
//   }
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "server/shared_value.h"

namespace kestrova::server {

// One cart line. Money texts are the currency symbol directly followed by format_money.
struct DisplayItem {
    std::int64_t product_id = 0;
    std::string name;
    std::int64_t qty = 0;
    std::string price;     // unit price after any price edit
    std::string subtotal;  // unit price x quantity, without discount

    bool operator==(const DisplayItem&) const = default;
};

// 23 members, in JSON order. The default value is the state served before the first publish.
struct DisplayState {
    std::uint64_t version = 0;  // publish counter; 0 before the first publish
    std::string lang;           // "sl" or "en"
    std::string theme;          // the theme setting as stored
    std::string shop_name;
    std::string status;    // "cart", "paid" or "idle" ("" by default)
    std::string customer;  // selected customer's name, or the walk-in label
    std::vector<DisplayItem> items;
    std::int64_t item_count = 0;  // sum of line quantities
    std::string subtotal;
    std::string discount;   // limited to 0 ... subtotal
    std::string vat_label;  // translated "incl. VAT" or "VAT"
    std::string vat;
    std::string total;
    std::string paid;        // "paid" status only, else ""
    std::string change;      // "paid" status only, else ""
    std::string invoice_no;  // "paid" status only, else ""
    std::string currency;    // the currency_symbol setting
    std::optional<std::int64_t> customer_id;
    std::int64_t discount_raw = 0;  // cents, before the limit to the subtotal
    std::optional<double> discount_pct;
    bool locked = false;          // payment dialog open on the PC
    std::string notice;           // last remote-command notice while under 4 s old
    std::uint64_t notice_id = 0;  // 0 when notice is ""

    bool operator==(const DisplayState&) const = default;
};

inline const auto& json_spec(json::Tag<DisplayItem>) {
    static const auto spec = json::record<DisplayItem>(
        "struct DisplayItem", json::required("product_id", &DisplayItem::product_id),
        json::required("name", &DisplayItem::name), json::required("qty", &DisplayItem::qty),
        json::required("price", &DisplayItem::price),
        json::required("subtotal", &DisplayItem::subtotal));
    return spec;
}

inline const auto& json_spec(json::Tag<DisplayState>) {
    using S = DisplayState;
    static const auto spec = json::record<S>(
        "struct DisplayState", json::required("version", &S::version),
        json::required("lang", &S::lang), json::required("theme", &S::theme),
        json::required("shop_name", &S::shop_name), json::required("status", &S::status),
        json::required("customer", &S::customer), json::required("items", &S::items),
        json::required("item_count", &S::item_count), json::required("subtotal", &S::subtotal),
        json::required("discount", &S::discount), json::required("vat_label", &S::vat_label),
        json::required("vat", &S::vat), json::required("total", &S::total),
        json::required("paid", &S::paid), json::required("change", &S::change),
        json::required("invoice_no", &S::invoice_no), json::required("currency", &S::currency),
        json::optional("customer_id", &S::customer_id),
        json::required("discount_raw", &S::discount_raw),
        json::optional("discount_pct", &S::discount_pct), json::required("locked", &S::locked),
        json::required("notice", &S::notice), json::required("notice_id", &S::notice_id));
    return spec;
}

// The published state, shared by Core (writer) and the server (reader), with its JSON text made
// once per publish: every poll of a display then only copies a pointer.
class SharedDisplay {
public:
    SharedDisplay();
    explicit SharedDisplay(DisplayState state);
    SharedDisplay(const SharedDisplay&) = delete;
    SharedDisplay& operator=(const SharedDisplay&) = delete;

    // A copy of the state, or nothing when the lock is poisoned.
    std::optional<DisplayState> read() const;
    // Runs fn(const DisplayState&) under the read lock; nothing when poisoned.
    template <class Fn>
    auto inspect(Fn&& fn) const {
        return value_.inspect([&](const Published& p) { return fn(p.state); });
    }
    // The JSON text of the published state; that of the default state when the lock is poisoned.
    std::shared_ptr<const std::string> body() const;
    // Replaces the state and its text as a unit; false (dropped) when the lock is poisoned.
    // The text is written before the lock is taken.
    bool replace(DisplayState state);
    // Runs fn(DisplayState&) under the write lock and writes the text anew; an exception from
    // fn poisons the lock and is passed on.
    template <class Fn>
    bool modify(Fn&& fn) {
        return value_.modify([&](Published& p) {
            fn(p.state);
            p.body = make_body(p.state);
        });
    }
    bool poisoned() const { return value_.poisoned(); }

private:
    struct Published {
        DisplayState state;
        std::shared_ptr<const std::string> body;
    };
    static std::shared_ptr<const std::string> make_body(const DisplayState& state);
    SharedValue<Published> value_;
};
using DisplayHandle = std::shared_ptr<SharedDisplay>;

// A handle holding the default state.
DisplayHandle make_display_handle();

// A deep copy: the copy shares nothing with its source.
DisplayState clone_display_state(const DisplayState& state);

// A consistent copy of the published state; the default state when the lock is poisoned.
DisplayState display_snapshot(const SharedDisplay& display);

// The JSON text of the published state, shared rather than copied; the default state's text
// when the lock is poisoned.
std::shared_ptr<const std::string> display_body(const SharedDisplay& display);

// Replaces the published state as a unit; false (dropped) when the lock is poisoned.
bool publish_display_state(SharedDisplay& display, DisplayState state);

// The compact JSON text of a state, members in declaration order.
void write_display_state(std::string& out, const DisplayState& state);
std::string display_state_json(const DisplayState& state);

}  // namespace kestrova::server
