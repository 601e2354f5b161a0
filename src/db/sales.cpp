/*
 * Builds whole sales from the database: the sale row with its customer, fiscal block, lines and
 * linked invoice. sale_query puts sale_columns and the customers join in front of a caller's WHERE
 * or ORDER tail. read_sale_row maps the 30 columns by position. load_sale runs three statements:
 * the sale row, then its lines, then the optional invoice. load_sale_list reuses the row mapping
 * alone, so its sales carry no items and no invoice.
 */
#include "db/sales.h"

#include "db/row_reader.h"

namespace kestrova::db {
namespace {

// The tail must begin with a space. For example, " WHERE s.id = ?1" gives "SELECT <sale_columns>
// FROM sales s LEFT JOIN customers c ON c.id = s.customer_id WHERE s.id = ?1".
std::string sale_query(std::string_view tail) {
    std::string sql = "SELECT ";
    sql += sale_columns;
    sql += " FROM sales s LEFT JOIN customers c ON c.id = s.customer_id";
    sql += tail;
    return sql;
}

Result<CartLine> read_sale_item_row(const Row& row) {
    CartLine line;
    RowReader r(row);
    r(0, line.product_id)(1, line.name)(2, line.price)(3, line.qty)(4, line.vat_rate);
    if (!r) return fail(r.error());
    return line;
}

Result<LinkedInvoice> read_linked_invoice_row(const Row& row) {
    LinkedInvoice inv;
    RowReader r(row);
    r(0, inv.id)(1, inv.service_date)(2, inv.due_date)(3, inv.reference)(4, inv.note);
    if (!r) return fail(r.error());
    return inv;
}

}  // namespace

// Reads in groups and checks the reader after each group, so a bad column fails the whole row.
// Columns 13 to 19 are read only when column 12 is non-null, because the LEFT JOIN yields NULLs
// when there is no customer. is_buyer and is_supplier are not selected, so they are set to fixed
// values.
Result<Sale> read_sale_row(const Row& row) {
    Sale s;
    RowReader r(row);
    r(0, s.id)(1, s.invoice_no)(2, s.customer_name)(3, s.subtotal)(4, s.discount)(5, s.vat)(
        6, s.total)(7, s.paid)(8, s.change_due)(9, s.payment_method)(10, s.created_at)(
        11, s.prices_incl);
    std::optional<std::int64_t> customer_id;
    r(12, customer_id);
    if (!r) return fail(r.error());
    if (customer_id) {
        Customer cu;
        cu.id = *customer_id;
        cu.is_buyer = true;
        cu.is_supplier = false;
        r(13, cu.name)(14, cu.phone)(15, cu.email)(16, cu.company)(17, cu.vat_number)(
            18, cu.address)(19, cu.country);
        if (!r) return fail(r.error());
        s.customer = std::move(cu);
    }
    r(20, s.seller_name)(21, s.seller_tax)(22, s.discount_pct);
    std::optional<std::string> status;
    r(23, status);
    if (!r) return fail(r.error());
    // A NULL fiscal_status leaves fiscal empty and skips columns 24 to 29. Otherwise NULL premise,
    // device and zoi become "" and a NULL number becomes 0, while eor and error stay optional.
    if (status) {
        SaleFiscal f;
        f.status = std::move(*status);
        std::optional<std::string> premise, device, zoi;
        std::optional<std::int64_t> number;
        r(24, premise)(25, device)(26, number)(27, zoi)(28, f.eor)(29, f.error);
        if (!r) return fail(r.error());
        f.premise = premise.value_or("");
        f.device = device.value_or("");
        f.number = number.value_or(0);
        f.zoi = zoi.value_or("");
        s.fiscal = std::move(f);
    }
    return s;
}

Result<Sale> load_sale(Connection& c, std::int64_t sale_id) {
    auto sale = query_row(c, sale_query(" WHERE s.id = ?1"), {sale_id}, read_sale_row);
    if (!sale) return fail(sale.error());
    // The lines are ordered by their own id, so they come back in insertion order.
    auto items = query_rows(c,
                            "SELECT product_id, name, price, qty, vat_rate FROM sale_items WHERE "
                            "sale_id = ?1 ORDER BY id",
                            {sale_id}, read_sale_item_row);
    if (!items) return fail(items.error());
    sale->items = std::move(*items);
    // Served by the index on invoices(sale_id), so the sales report does not scan the
    // invoices once per sale.
    auto invoice = query_optional(
        c, "SELECT id, service_date, due_date, reference, note FROM invoices WHERE sale_id = ?1",
        {sale_id}, read_linked_invoice_row);
    if (!invoice) return fail(invoice.error());
    sale->invoice = std::move(*invoice);
    return sale;
}

// limit is bound as ?1; rows come newest first by id.
Result<std::vector<Sale>> load_sale_list(Connection& c, std::int64_t limit) {
    return query_rows(c, sale_query(" ORDER BY s.id DESC LIMIT ?1"), {limit}, read_sale_row);
}

}  // namespace kestrova::db
