#pragma once
// Stand-ins for records whose owners have not published them yet: the lookup records, the
// stored sale and a completed sale's output. Field names follow the records they stand for, so
// code written against these keeps compiling when core.h switches to the real ones.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pos/money.h"

namespace kestrova::pos::pending {

struct Category {
    std::int64_t id = 0;
    std::string name;
    std::uint8_t color[3] = {237, 238, 241};
};

struct VatClass {
    std::int64_t id = 0;
    std::string name;
    double rate = 0.0;
};

struct Seller {
    std::int64_t id = 0;
    std::string first_name;
    std::string last_name;
    std::optional<std::string> tax_number;
};

struct Customer {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> phone, email, company, vat_number, address, country;
    bool is_buyer = true;
    bool is_supplier = false;
};

struct Sale {
    std::int64_t id = 0;
    std::string invoice_no;
    std::string customer_name;
    std::int64_t subtotal = 0, discount = 0, vat = 0, total = 0, paid = 0, change_due = 0;
    std::string payment_method;
    std::string created_at;
    bool prices_incl = true;
    std::vector<CartLine> items;
    bool is_copy = false;
};

}  // namespace kestrova::pos::pending
