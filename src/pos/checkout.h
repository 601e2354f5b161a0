#pragma once
// Completing a sale: the checks of the payment dialog, storing the sale with its lines and stock
// changes in one transaction, then its output at once or parked until the fiscal answer.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/command_table.h"
#include "core/core.h"
#include "core/money.h"
#include "json/result.h"
#include "models/fiscal_data.h"
#include "models/pos_view.h"

namespace kestrova {

// What save_sale writes besides the lines.
struct SaleToSave {
    std::optional<std::int64_t> customer_id;
    std::string customer_name;
    CartTotals totals;
    std::int64_t paid = 0;
    std::string payment_method;
    bool prices_incl = false;
    std::optional<Seller> seller;
    std::optional<double> discount_pct;
    std::optional<FiscalData> fiscal;
    std::string premise_id;  // the fiscal settings' IDs: the running receipt number
    std::string device_id;
    std::optional<std::string> preset_number;  // an invoice's own number
};

// Stores one sale with its lines and lowers the stock of each line's product, all in one
// transaction (a savepoint inside a caller's transaction): nothing of it remains on failure.
// "Cart is empty" (untranslated) for no lines; "integer overflow" when a stock change cannot be
// held. The sale as load_sale reads it back.
Result<Sale> save_sale(db::Connection& c, std::span<const CartLine> lines, const SaleToSave& sale);

// "Could not save sale: {0}", translated.
std::string save_sale_error(std::string_view error);

// The payment dialog's checkout on the locked Core; every refused check leaves the cart as it was.
SaleResult complete_sale(Locked& c, std::string_view method, std::string_view tendered,
                         std::string_view output, std::string_view email);

}  // namespace kestrova
