#pragma once
// What the back-office documents share: the yearly number series of goods received notes and
// write-offs, the number and date of a header, a new line taken from a product, and the check
// of a line's quantity. The error texts are the documents' own, in the user's language.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/database.h"
#include "db/products.h"
#include "i18n/white_space.h"
#include "json/result.h"

namespace kestrova {

enum class NumberedDocument { grn, writeoff };

// The next number of the document's series in the year of `today` (YYYY-MM-DD): "YYYY-NNNN",
// one past the year's highest, at least four digits.
Result<std::string> next_document_number(db::Connection& c, NumberedDocument kind,
                                         const std::string& today);

// A header's number must not be blank and its date must be a real day, kept in its strict form.
Result<void> check_number_and_date(std::string_view number, std::string& date);

// "Line N: quantity must be greater than 0" for a quantity below one.
Result<void> check_line_quantity(std::int64_t qty, std::size_t line);

// The product a new line is taken from; "Product not found" when there is none.
Result<db::Product> product_for_line(db::Connection& c, std::int64_t product_id);

// A line of one unit of the product: its id, code, name and unit ("kos" when it has none).
template <class Line>
Line line_of_product(const db::Product& p) {
    Line l;
    l.product_id = p.id;
    l.code = p.barcode.value_or("");
    l.name = p.name;
    l.unit = trim_white_space(p.unit).empty() ? std::string("kos") : p.unit;
    l.qty = 1;
    return l;
}

}  // namespace kestrova
