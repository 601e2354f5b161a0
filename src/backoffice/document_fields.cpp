/*
 * Fills in and checks the fields that goods received notes and write-offs share.
 * next_document_number reads the year's highest running number from the grn or writeoff table and
 * formats the one after it; check_number_and_date and check_line_quantity return the first refusal
 * as translated text; product_for_line turns a missing product into "Product not found".
 */
#include "backoffice/document_fields.h"

#include <cstdio>
#include <utility>

#include "i18n/i18n.h"
#include "models/checked.h"
#include "models/dates.h"

namespace kestrova {

Result<std::string> next_document_number(db::Connection& c, NumberedDocument kind,
                                         const std::string& today) {
    // A date shorter than four characters falls back to the year "0000" rather than failing.
    const std::string year = today.size() >= 4 ? today.substr(0, 4) : "0000";
    const bool grn = kind == NumberedDocument::grn;
    // substr(number, 6) skips the "YYYY-" prefix, so a stored number ending "-0017" reads as 17;
    // COALESCE gives 0 for a year without numbers, so its first number is 0001.
    auto n = db::query_value<std::int64_t>(
        c,
        grn ? "SELECT COALESCE(MAX(CAST(substr(number, 6) AS INTEGER)), 0) FROM grn "
              "WHERE number LIKE ?1"
            : "SELECT COALESCE(MAX(CAST(substr(number, 6) AS INTEGER)), 0) FROM writeoff "
              "WHERE number LIKE ?1",
        {year + "-%"});
    if (!n) return fail(n.error());
    // Fails only when the year's highest number is already the 64-bit maximum.
    auto next = checked_add(*n, 1);
    if (!next)
        return fail(std::string(grn ? "No goods received note number is left for the year "
                                    : "No write-off number is left for the year ") +
                    year);
    char digits[32];
    // %04lld pads to at least four digits and never cuts: 18 becomes "0018", 12345 stays "12345".
    std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(*next));
    return year + "-" + digits;
}

Result<void> check_number_and_date(std::string_view number, std::string& date) {
    if (trim_white_space(number).empty()) return fail(std::string(tr("Number is required")));
    auto day = strict_date(date);
    if (!day) return fail(std::string(tr("Date must be in the format YYYY-MM-DD")));
    date = std::move(*day);
    return {};
}

Result<void> check_line_quantity(std::int64_t qty, std::size_t line) {
    if (qty >= 1) return {};
    return fail(
        tr_fmt("Line {0}: quantity must be greater than 0", {static_cast<std::int64_t>(line)}));
}

Result<db::Product> product_for_line(db::Connection& c, std::int64_t product_id) {
    auto found = db::load_product(c, product_id);
    if (!found) return fail(found.error());
    // The outer failure is a database error; an empty inner value means no row has this id.
    if (!*found) return fail(std::string(tr("Product not found")));
    return std::move(**found);
}

}  // namespace kestrova
