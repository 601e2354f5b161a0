#pragma once
// Stored sales read back as one record: the sale row with its customer, fiscal block, lines
// and the invoice whose issuing created it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "db/lookups.h"
#include "json/result.h"

namespace kestrova::db {

// A line of the cart, and equally a line of a stored sale (then without orig_price).
struct CartLine {
    std::optional<std::int64_t>
        orig_price;  // cents: the price before the first edit, while it differs
    std::string name;
    std::int64_t product_id = 0;
    std::int64_t price = 0;  // cents per unit
    std::int64_t qty = 0;
    double vat_rate = 0.0;  // percent
    bool operator==(const CartLine&) const = default;
};

// Fiscal data of a sale; present exactly when its fiscal status is set.
struct SaleFiscal {
    std::string status;
    std::string premise;      // "" when NULL
    std::string device;       // "" when NULL
    std::int64_t number = 0;  // 0 when NULL
    std::string zoi;          // "" when NULL
    std::optional<std::string> eor;
    std::optional<std::string> error;
    bool operator==(const SaleFiscal&) const = default;
};

// The invoice that points to a sale through its sale_id.
struct LinkedInvoice {
    std::int64_t id = 0;
    std::string service_date;
    std::string due_date;
    std::string reference;
    std::string note;
    bool operator==(const LinkedInvoice&) const = default;
};

struct Sale {
    std::int64_t id = 0;
    std::string invoice_no;
    std::string customer_name;
    std::int64_t subtotal = 0;
    std::int64_t discount = 0;
    std::int64_t vat = 0;
    std::int64_t total = 0;
    std::int64_t paid = 0;
    std::int64_t change_due = 0;
    std::string payment_method;
    std::string created_at;
    bool prices_incl = false;
    std::optional<Customer> customer;  // from the join; is_buyer true, is_supplier false
    std::optional<std::string> seller_name;
    std::optional<std::string> seller_tax;
    std::optional<double> discount_pct;
    std::optional<SaleFiscal> fiscal;
    std::vector<CartLine> items;
    std::optional<LinkedInvoice> invoice;
    bool is_copy = false;  // set by the output commands when they produce a copy
    bool operator==(const Sale&) const = default;
};

// The 30 columns every reader of whole sales selects from "sales s LEFT JOIN customers c".
inline constexpr std::string_view sale_columns =
    "s.id, s.invoice_no, s.customer_name, s.subtotal, s.discount, s.vat, s.total, s.paid, "
    "s.change_due, "
    "s.payment_method, s.created_at, s.prices_incl, c.id, c.name, c.phone, c.email, c.company, "
    "c.vat_number, "
    "c.address, c.country, s.seller_name, s.seller_tax, s.discount_pct, s.fiscal_status, "
    "s.fiscal_premise, "
    "s.fiscal_device, s.fiscal_number, s.zoi, s.eor, s.fiscal_error";

// A row of sale_columns as a Sale without items and invoice.
Result<Sale> read_sale_row(const Row& row);

// One complete sale; a missing sale fails with "Query returned no rows".
Result<Sale> load_sale(Connection& c, std::int64_t sale_id);

// The newest sales first, at most `limit`, each without items and invoice (the history list).
Result<std::vector<Sale>> load_sale_list(Connection& c, std::int64_t limit);

}  // namespace kestrova::db
