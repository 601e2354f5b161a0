#pragma once
// The four lookup lists kept in memory (categories, VAT classes, customers, active sellers):
// their records and JSON forms, and the queries that read them. Refilling the lists held in the
// shared state is in core/lookup_lists.h.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "json/record.h"
#include "json/result.h"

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
    static const auto spec = json::record<Category>(
        "struct Category", json::required("id", &Category::id),
        json::required("name", &Category::name), json::required("color", &Category::color));
    return spec;
}

inline const auto& json_spec(json::Tag<VatClass>) {
    static const auto spec = json::record<VatClass>(
        "struct VatClass", json::required("id", &VatClass::id),
        json::required("name", &VatClass::name), json::required("rate", &VatClass::rate));
    return spec;
}

inline const auto& json_spec(json::Tag<Seller>) {
    static const auto spec =
        json::record<Seller>("struct Seller", json::required("id", &Seller::id),
                             json::required("first_name", &Seller::first_name),
                             json::required("last_name", &Seller::last_name),
                             json::optional("tax_number", &Seller::tax_number));
    return spec;
}

inline const auto& json_spec(json::Tag<Customer>) {
    using C = Customer;
    static const auto spec = json::record<C>(
        "struct Customer", json::required("id", &C::id), json::required("name", &C::name),
        json::optional("phone", &C::phone), json::optional("email", &C::email),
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

}  // namespace kestrova::db
