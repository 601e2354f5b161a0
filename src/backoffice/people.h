#pragma once
// Customers and sellers as the back office keeps them: the record copies other parts take out
// of the lock, the name a customer is written under on a sale, and the rows of the customer
// and seller tables. Plain records and a connection in, results out; the commands in
// people_commands.cpp add the lock, the checks, the messages and the refresh.
#include <cstdint>
#include <string>

#include "core/command_table.h"
#include "db/database.h"
#include "db/lookups.h"
#include "json/result.h"

namespace kestrova {

// The company trimmed when it is set and not blank, else the name exactly as stored.
std::string customer_display_name(const db::Customer& customer);

// Independent copies of a record, for use after the Core lock is released.
db::Customer clone_customer(const db::Customer& customer);
db::Seller clone_seller(const db::Seller& seller);

// The customer dialog has one name field: a non-blank company (trimmed) becomes the name, and
// the company is then the trimmed name, or none when that is blank.
void settle_customer_name(db::Customer& customer);

// Inserts (id 0) or updates one customer with every text trimmed and a blank one stored as
// NULL; the row's id. An update of an id with no row changes nothing and still answers the id.
Result<std::int64_t> store_customer(db::Connection& c, const db::Customer& customer);

// Inserts (id 0) or updates one seller with trimmed names and a blank tax number as NULL.
Result<std::int64_t> store_seller(db::Connection& c, const db::Seller& seller);

// Marks a seller inactive; the row stays for the sales that name it.
Result<void> deactivate_seller(db::Connection& c, std::int64_t id);

// customers_all, customer_save, sellers, seller_select, seller_save and seller_delete, in the
// command table's order.
void add_people_commands(CommandTable& table);

}  // namespace kestrova
