/*
 * Stores customers and sellers and registers the commands that edit and list them. The free
 * functions take plain records and a connection: settle_customer_name folds the dialog's single
 * name field, then store_customer trims each text and writes blanks as NULL, and store_seller does
 * the same for sellers. Each command runs on a Locked context. After a successful write it reloads
 * the cached lookup list from the database, queues a toast where one applies and sets
 * core.changed. The two listing commands copy the cached records under the lock and build their
 * JSON only after it is released.
 */
#include "backoffice/people.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/lookup_lists.h"
#include "core/refresh.h"
#include "documents/mail/address.h"
#include "i18n/i18n.h"
#include "i18n/white_space.h"
#include "json/record.h"
#include "json/writer.h"
#include "models/pos_view.h"

namespace kestrova {

namespace {

using OptText = std::optional<std::string>;

// The trimmed text, or none when it is absent or blank: how optional typed texts are stored.
OptText stored_text(const OptText& text) {
    if (!text) return std::nullopt;
    // Trimming comes before the emptiness test, so "" and "   " are both stored as none, and " x "
    // is stored as "x".
    std::string_view t = trim_white_space(*text);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

}  // namespace

// Example: company "  Acme " gives "Acme"; company "   " or none with name "Ann" gives "Ann",
// untrimmed.
std::string customer_display_name(const db::Customer& customer) {
    if (customer.company) {
        std::string_view company = trim_white_space(*customer.company);
        if (!company.empty()) return std::string(company);
    }
    return customer.name;
}

db::Customer clone_customer(const db::Customer& customer) {
    return customer;  // every member is a value: the copy shares no storage
}

db::Seller clone_seller(const db::Seller& seller) {
    return seller;
}

// Example: company " Acme " and name "Ann" give name "Acme" and company "Acme". No company and
// name " Ann " leave the name untrimmed and set company "Ann". A blank company leaves the name
// untouched.
void settle_customer_name(db::Customer& customer) {
    if (customer.company) {
        std::string_view company = trim_white_space(*customer.company);
        if (!company.empty()) customer.name = std::string(company);
    }
    std::string_view name = trim_white_space(customer.name);
    // The company is rebuilt from the name in every case, so any earlier company text survives
    // only by having become the name.
    customer.company = name.empty() ? std::nullopt : std::optional<std::string>(std::string(name));
}

Result<std::int64_t> store_customer(db::Connection& c, const db::Customer& in) {
    const std::string name(trim_white_space(in.name));
    // The flags are bound as the integers 1 and 0.
    const int buyer = in.is_buyer ? 1 : 0;
    const int supplier = in.is_supplier ? 1 : 0;
    const OptText phone = stored_text(in.phone), email = stored_text(in.email),
                  company = stored_text(in.company), vat = stored_text(in.vat_number),
                  address = stored_text(in.address), country = stored_text(in.country);
    if (in.id != 0) {
        auto upd = db::execute(
            c,
            "UPDATE customers SET name=?1, phone=?2, email=?3, company=?4, "
            "vat_number=?5, address=?6, country=?7, is_buyer=?8, "
            "is_supplier=?9 WHERE id=?10",
            {name, phone, email, company, vat, address, country, buyer, supplier, in.id});
        if (!upd) return fail(upd.error());
        return in.id;
    }
    auto ins = db::execute(c,
                           "INSERT INTO customers(name, phone, email, company, vat_number, "
                           "address, country, is_buyer, is_supplier) VALUES (?1, ?2, ?3, ?4, ?5, "
                           "?6, ?7, ?8, ?9)",
                           {name, phone, email, company, vat, address, country, buyer, supplier});
    if (!ins) return fail(ins.error());
    // Read right after the insert on the same connection; any other insert on it in between would
    // change the answer.
    return db::last_insert_rowid(c);
}

Result<std::int64_t> store_seller(db::Connection& c, const db::Seller& in) {
    const std::string first(trim_white_space(in.first_name));
    const std::string last(trim_white_space(in.last_name));
    const OptText tax = stored_text(in.tax_number);
    if (in.id != 0) {
        auto upd = db::execute(
            c, "UPDATE sellers SET first_name = ?1, last_name = ?2, tax_number = ?3 WHERE id = ?4",
            {first, last, tax, in.id});
        if (!upd) return fail(upd.error());
        return in.id;
    }
    auto ins = db::execute(c,
                           "INSERT INTO sellers(first_name, last_name, tax_number) VALUES (?1, "
                           "?2, ?3)",
                           {first, last, tax});
    if (!ins) return fail(ins.error());
    return db::last_insert_rowid(c);
}

Result<void> deactivate_seller(db::Connection& c, std::int64_t id) {
    auto r = db::execute(c, "UPDATE sellers SET active = 0 WHERE id = ?1", {id});
    if (!r) return fail(r.error());
    return ok();
}

namespace {

// The flag each entry is registered with: the two read-only listings use no_refresh, and every
// command that writes uses refresh.
constexpr bool refresh = true;
constexpr bool no_refresh = false;

Result<std::string> customers_all_command(Locked& c) {
    std::vector<db::Customer> copies;
    copies.reserve(c.core.lookups.customers.size());
    // The copies are taken while the lock is held, so the deferred serialisation never reads
    // core.lookups.
    for (const db::Customer& one : c.core.lookups.customers) copies.push_back(clone_customer(one));
    // Written once the lock is released: the list can be long.
    c.then_unlocked(
        [copies = std::move(copies)]() -> Result<std::string> { return json::to_json(copies); });
    return std::string();
}

Result<std::string> customer_save_command(Locked& c, db::Customer customer, bool select_new) {
    settle_customer_name(customer);
    // settle_customer_name can leave the name untrimmed, so this trimmed copy is what the check
    // and the toast use.
    const std::string name(trim_white_space(customer.name));
    // Both refusals return before anything is written, reloaded or selected.
    if (name.empty()) return fail(std::string(tr("Name is required")));
    if (customer.email) {
        // A blank address is stored as none and not checked.
        std::string_view email = trim_white_space(*customer.email);
        if (!email.empty() && !mail::check_address(email))
            return fail(std::string(tr("Invalid e-mail address")));
    }
    auto id = store_customer(c.core.db, customer);
    if (!id) return fail(id.error());
    reload_customers(c.core);
    // customer.id is still the incoming id, because store_customer does not write to it. Only a
    // newly inserted buyer becomes the till's customer, and only when the page asked with
    // select_new.
    if (customer.id == 0 && customer.is_buyer && select_new) c.core.pos.customer_id = *id;
    queue_toast(c.core, tr_fmt("Customer '{0}' saved", {name}), true);
    c.core.changed = true;
    // The answer is the stored row's id as decimal text.
    return std::to_string(*id);
}

Result<std::string> sellers_command(Locked& c) {
    std::vector<db::Seller> copies;
    copies.reserve(c.core.lookups.sellers.size());
    for (const db::Seller& one : c.core.lookups.sellers) copies.push_back(clone_seller(one));
    const std::optional<std::int64_t> current = c.core.settings.current_seller;
    // Produces {"sellers": [...], "current": id}, with current null when no seller is set.
    c.then_unlocked([copies = std::move(copies), current]() -> Result<std::string> {
        json::JsonOut o;
        o.begin_object();
        o.key("sellers");
        o.raw(json::to_json(copies));
        o.key("current");
        if (current)
            o.value(*current);
        else
            o.null();
        o.end_object();
        return std::move(o.out);
    });
    return std::string();
}

Result<std::string> seller_select_command(Locked& c, std::optional<std::int64_t> id) {
    // The setting is written even for none or for an id that is not in the cached list. The toast
    // appears only when the id matches a cached seller.
    set_current_seller(c.core, id);
    if (id) {
        for (const db::Seller& s : c.core.lookups.sellers) {
            if (s.id != *id) continue;
            queue_toast(c.core,
                        tr_fmt("Seller: {0}", {seller_full_name(s.first_name, s.last_name)}), true);
            break;
        }
    }
    return std::string("null");
}

Result<std::string> seller_save_command(Locked& c, db::Seller seller) {
    // Both names are checked after trimming, so a name made only of spaces is refused before any
    // write.
    if (trim_white_space(seller.first_name).empty() || trim_white_space(seller.last_name).empty())
        return fail(std::string(tr("First and last name are required")));
    auto id = store_seller(c.core.db, seller);
    if (!id) return fail(id.error());
    // This runs only after a successful store, so a failed write leaves the cached list and the
    // current seller unchanged.
    reload_sellers(c.core);
    // A new seller is the one at the till now; an edited one only when nobody is logged in.
    if (seller.id == 0 || !c.core.settings.current_seller) set_current_seller(c.core, *id);
    c.core.changed = true;
    return std::to_string(*id);
}

Result<std::string> seller_delete_command(Locked& c, std::int64_t id) {
    // An update error is passed on before the reload; otherwise the answer is "null" after the
    // cached sellers are reloaded.
    if (auto r = deactivate_seller(c.core.db, id); !r) return fail(r.error());
    reload_sellers(c.core);
    c.core.changed = true;
    return std::string("null");
}

}  // namespace

void add_people_commands(CommandTable& t) {
    using I64 = std::int64_t;
    // The key names are the argument names read from each call, in the order of the command
    // function's parameters.
    t.add(locked("customers_all", no_refresh, customers_all_command));
    t.add(locked("customer_save", refresh, customer_save_command, key<db::Customer>("customer"),
                 key<bool>("select_new")));
    t.add(locked("sellers", no_refresh, sellers_command));
    t.add(locked("seller_select", refresh, seller_select_command, key<std::optional<I64>>("id")));
    t.add(locked("seller_save", refresh, seller_save_command, key<db::Seller>("seller")));
    t.add(locked("seller_delete", refresh, seller_delete_command, key<I64>("id")));
}

}  // namespace kestrova
