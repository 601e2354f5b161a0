/*
 * Reads the four lookup tables into records and turns a stored colour text into three components.
 * Each load_ function hands its SELECT to query_rows with a row reader. Each reader maps columns
 * by position through RowReader and fails the load on the first column that does not read. The
 * category reader passes the colour text to color_from_text, so a malformed colour never fails a
 * row. lists_buyer and lists_seller search lists that are already loaded, without a query.
 */
#include "db/lookups.h"
#include "i18n/white_space.h"

#include <algorithm>

#include "db/row_reader.h"
#include "db/text.h"

namespace kestrova::db {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two bytes as an unsigned hexadecimal number: two digits, or "+" and one digit.
std::optional<std::uint8_t> hex_pair(char a, char b) {
    // The second byte is checked first, so a "+" in front still needs a valid low digit: ('4','1')
    // gives 65, ('+','a') gives 10, ('+','+') and ('x','1') give none.
    const int lo = hex_digit(b);
    if (lo < 0) return std::nullopt;
    if (a == '+') return static_cast<std::uint8_t>(lo);
    const int hi = hex_digit(a);
    if (hi < 0) return std::nullopt;
    return static_cast<std::uint8_t>(hi * 16 + lo);
}

Result<Category> read_category_row(const Row& row) {
    Category cat;
    std::string color;
    RowReader r(row);
    // Columns follow the SELECT in load_categories: id, name, color. The colour is read as text so
    // that a malformed value gives the default, not a read error.
    r(0, cat.id)(1, cat.name)(2, color);
    if (!r) return fail(r.error());
    cat.color = color_from_text(color);
    return cat;
}

Result<VatClass> read_vat_class_row(const Row& row) {
    VatClass v;
    RowReader r(row);
    r(0, v.id)(1, v.name)(2, v.rate);
    if (!r) return fail(r.error());
    return v;
}

Result<Customer> read_customer_row(const Row& row) {
    Customer cu;
    RowReader r(row);
    // Positions 0 to 9 follow customer_columns, so reordering that constant shifts every field
    // read here.
    r(0, cu.id)(1, cu.name)(2, cu.phone)(3, cu.email)(4, cu.company)(5, cu.vat_number)(
        6, cu.address)(7, cu.country)(8, cu.is_buyer)(9, cu.is_supplier);
    if (!r) return fail(r.error());
    return cu;
}

Result<Seller> read_seller_row(const Row& row) {
    Seller s;
    RowReader r(row);
    r(0, s.id)(1, s.first_name)(2, s.last_name)(3, s.tax_number);
    if (!r) return fail(r.error());
    return s;
}

}  // namespace

std::array<std::uint8_t, 3> color_from_text(std::string_view text) {
    std::string_view t = trim_white_space(text);
    while (t.starts_with('#')) t.remove_prefix(1);
    // For " #FF8000 ", trimming and stripping leave FF8000, which gives {255, 128, 0}; "#fff"
    // leaves three bytes and gives the default.
    if (t.size() != 6) return default_category_color;
    std::array<std::uint8_t, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Pair i covers bytes 2i and 2i+1, so the pairs are red, green and blue in order; "+f+f+f"
        // gives {15, 15, 15}.
        auto v = hex_pair(t[2 * i], t[2 * i + 1]);
        if (!v) return default_category_color;
        out[i] = *v;
    }
    return out;
}

Result<std::vector<Category>> load_categories(Connection& c) {
    return query_rows(c,
                      "SELECT id, name, color FROM categories ORDER BY sort, name COLLATE NOCASE",
                      {}, read_category_row);
}

Result<std::vector<VatClass>> load_vat_classes(Connection& c) {
    return query_rows(c, "SELECT id, name, rate FROM vat_classes ORDER BY rate DESC, id", {},
                      read_vat_class_row);
}

Result<std::vector<Customer>> load_customers(Connection& c) {
    std::string sql = "SELECT ";
    sql += customer_columns;
    sql += " FROM customers ORDER BY name COLLATE NOCASE";
    return query_rows(c, sql, {}, read_customer_row);
}

Result<std::vector<Seller>> load_sellers(Connection& c) {
    return query_rows(c,
                      "SELECT id, first_name, last_name, tax_number FROM sellers WHERE active = 1 "
                      "ORDER BY last_name COLLATE NOCASE, first_name COLLATE NOCASE",
                      {}, read_seller_row);
}

// Both conditions must hold on one entry, so a supplier-only customer with that id gives false.
bool lists_buyer(const std::vector<Customer>& customers, std::int64_t id) {
    return std::ranges::any_of(customers,
                               [id](const Customer& c) { return c.id == id && c.is_buyer; });
}

bool lists_seller(const std::vector<Seller>& sellers, std::int64_t id) {
    return std::ranges::any_of(sellers, [id](const Seller& s) { return s.id == id; });
}

}  // namespace kestrova::db
