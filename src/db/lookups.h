#pragma once
// The four lookup lists kept in memory (categories, VAT classes, customers, active sellers):
// their records, the queries that read them, and the operations that refill them and set the
// current seller.
//
// The refill operations take the shared state by reference and use only these of its fields:
// `db`, `settings`, `vat_classes`, `categories`, `customers`, `sellers`, `customer_id`,
// `toasts` (elements with `msg` and `ok`), `changed` and `fiscal_client`. The caller holds the
// state lock; nothing here locks.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/settings_store.h"
#include "i18n/i18n.h"
#include "json/record.h"
#include "json/result.h"
#include "models/settings.h"

namespace kestrova::db {

struct Category {
    std::int64_t id = 0;
    std::string name;
    std::array<std::uint8_t, 3> color{};  // red, green, blue
    bool operator==(const Category&) const = default;
};

struct VatClass {
    std::int64_t id = 0;
    std::string name;
    double rate = 0.0;  // percent: 22.0 for 22 %
    bool operator==(const VatClass&) const = default;
};

struct Seller {
    std::int64_t id = 0;
    std::string first_name;
    std::string last_name;
    std::optional<std::string> tax_number;
    bool operator==(const Seller&) const = default;
};

struct Customer {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::optional<std::string> company;
    std::optional<std::string> vat_number;
    std::optional<std::string> address;
    std::optional<std::string> country;
    bool is_buyer = false;
    bool is_supplier = false;
    bool operator==(const Customer&) const = default;
};

inline const auto& json_spec(json::Tag<Category>) {
    static const auto spec = json::record<Category>("struct Category", "struct Category with 3 elements",
                                                     json::required("id", &Category::id),
                                                     json::required("name", &Category::name),
                                                     json::required("color", &Category::color));
    return spec;
}

inline const auto& json_spec(json::Tag<VatClass>) {
    static const auto spec = json::record<VatClass>("struct VatClass", "struct VatClass with 3 elements",
                                                    json::required("id", &VatClass::id),
                                                    json::required("name", &VatClass::name),
                                                    json::required("rate", &VatClass::rate));
    return spec;
}

inline const auto& json_spec(json::Tag<Seller>) {
    static const auto spec = json::record<Seller>(
        "struct Seller", "struct Seller with 4 elements", json::required("id", &Seller::id),
        json::required("first_name", &Seller::first_name), json::required("last_name", &Seller::last_name),
        json::optional("tax_number", &Seller::tax_number));
    return spec;
}

inline const auto& json_spec(json::Tag<Customer>) {
    using C = Customer;
    static const auto spec = json::record<C>(
        "struct Customer", "struct Customer with 10 elements", json::required("id", &C::id),
        json::required("name", &C::name), json::optional("phone", &C::phone), json::optional("email", &C::email),
        json::optional("company", &C::company), json::optional("vat_number", &C::vat_number),
        json::optional("address", &C::address), json::optional("country", &C::country),
        json::required("is_buyer", &C::is_buyer), json::required("is_supplier", &C::is_supplier));
    return spec;
}

// The components of the column default '#edeef1', for colour texts that do not read.
inline constexpr std::array<std::uint8_t, 3> default_category_color = {237, 238, 241};

// A stored colour text as components: trimmed, every leading "#" removed, then exactly six
// bytes read as three hexadecimal pairs; anything else gives default_category_color.
std::array<std::uint8_t, 3> color_from_text(std::string_view text);

// The customer columns as the customer list selects them.
inline constexpr std::string_view customer_columns =
    "id, name, phone, email, company, vat_number, address, country, is_buyer, is_supplier";

// Categories by `sort`, then name ignoring ASCII case.
Result<std::vector<Category>> load_categories(Connection& c);
// VAT classes, highest rate first, equal rates by id.
Result<std::vector<VatClass>> load_vat_classes(Connection& c);
// All customers (buyers and suppliers) by name ignoring ASCII case.
Result<std::vector<Customer>> load_customers(Connection& c);
// The active sellers by last name, then first name, ignoring ASCII case.
Result<std::vector<Seller>> load_sellers(Connection& c);

// Whether the list holds a buyer with that id.
bool lists_buyer(const std::vector<Customer>& customers, std::int64_t id);
// Whether the list holds a seller with that id.
bool lists_seller(const std::vector<Seller>& sellers, std::int64_t id);

// Sets the current seller (in memory first, whatever the save does), saves the settings and
// marks the view changed; a failed save becomes the message "Save failed: {0}". The id is not
// checked against the seller list.
template <class Core>
void set_current_seller(Core& core, std::optional<std::int64_t> seller) {
    core.settings.current_seller = seller;
    if (auto saved = save_settings(core.db, core.settings); !saved) {
        typename decltype(core.toasts)::value_type toast{};
        toast.msg = tr_fmt("Save failed: {0}", {saved.error()});
        toast.ok = false;
        core.toasts.push_back(std::move(toast));
    }
    core.changed = true;
}

// Refills the customer list (on a failed query the old list stays) and drops the cart's
// customer when it is no longer a listed buyer. Nothing is saved.
template <class Core>
void reload_customers(Core& core) {
    if (auto list = load_customers(core.db)) core.customers = std::move(*list);
    if (core.customer_id && !lists_buyer(core.customers, *core.customer_id)) core.customer_id.reset();
}

// Refills the seller list (on a failed query the old list stays); a current seller that is
// no longer listed is cleared and the settings saved.
template <class Core>
void reload_sellers(Core& core) {
    if (auto list = load_sellers(core.db)) core.sellers = std::move(*list);
    if (core.settings.current_seller && !lists_seller(core.sellers, *core.settings.current_seller)) {
        set_current_seller(core, std::nullopt);
    }
}

// Refills all four lists; a failed VAT class or category query leaves that list empty.
template <class Core>
void reload_lookup_lists(Core& core) {
    auto vat = load_vat_classes(core.db);
    core.vat_classes = vat ? std::move(*vat) : std::vector<VatClass>{};
    auto categories = load_categories(core.db);
    core.categories = categories ? std::move(*categories) : std::vector<Category>{};
    reload_customers(core);
    reload_sellers(core);
}

// Forgets the cached fiscal client; the next fiscal operation loads it again.
template <class Core>
void drop_fiscal_client(Core& core) {
    core.fiscal_client.reset();
}

}  // namespace kestrova::db
