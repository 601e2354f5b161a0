/*
 * Reads stored documents back and maps the rows of their list screens. Each loader hands its
 * header statement, its lines statement and a pair of row mappers to one template, which reads the
 * header by id and then the lines in `pos` order, stopping at the first error. Every mapper fills
 * its struct through a chained RowReader by column index and checks the reader once at the end.
 * The list mappers run whatever statement the caller passes, so that statement's columns must come
 * in the order the mapper reads them.
 */
#include "db/loaders.h"

#include "db/row_reader.h"

namespace kestrova::db {
namespace {

// The header by id (no row: "Query returned no rows"), then its lines in their stored order.
template <class Doc, class ReadHeader, class ReadLine>
Result<Doc> load_document(Connection& c, std::int64_t id, std::string_view header_sql,
                          std::string_view lines_sql, ReadHeader&& read_header,
                          ReadLine&& read_line) {
    // The header goes first, so an unknown id fails here and the lines query never runs; its error
    // is passed on unchanged.
    auto header = query_row(c, header_sql, {id}, read_header);
    if (!header) return fail(header.error());
    // The lines statement binds the same id as ?1, so both statements must use ?1 for the document
    // id.
    auto lines = query_rows(c, lines_sql, {id}, read_line);
    if (!lines) return fail(lines.error());
    // The document is assembled only after both queries succeed, so a caller never gets a header
    // without its lines.
    Doc doc;
    doc.header = std::move(*header);
    doc.lines = std::move(*lines);
    return doc;
}

Result<GrnHeader> read_grn_header(const Row& row) {
    GrnHeader h;
    // The indexes follow the column order of the header statement in load_grn, so the two must
    // change together.
    RowReader r(row);
    r(0, h.id)(1, h.number)(2, h.date)(3, h.supplier_id)(4, h.supplier_name)(5, h.delivery_note)(
        6, h.delivery_date)(7, h.sales_unit)(8, h.status)(9, h.update_prices);
    // A single check after the whole chain: any failing column fails the header.
    if (!r) return fail(r.error());
    return h;
}

Result<GrnLine> read_grn_line(const Row& row) {
    GrnLine l;
    RowReader r(row);
    // Indexes 0..7 match the lines statement in load_grn, which starts at product_id with no line
    // id or pos column.
    r(0, l.product_id)(1, l.code)(2, l.name)(3, l.unit)(4, l.qty)(5, l.value)(6, l.margin_pct)(
        7, l.vat_rate);
    if (!r) return fail(r.error());
    return l;
}

Result<WriteoffHeader> read_writeoff_header(const Row& row) {
    WriteoffHeader h;
    RowReader r(row);
    r(0, h.id)(1, h.number)(2, h.date)(3, h.reason)(4, h.note)(5, h.status);
    if (!r) return fail(r.error());
    return h;
}

Result<WriteoffLine> read_writeoff_line(const Row& row) {
    WriteoffLine l;
    RowReader r(row);
    r(0, l.product_id)(1, l.code)(2, l.name)(3, l.unit)(4, l.qty)(5, l.unit_cost);
    if (!r) return fail(r.error());
    return l;
}

Result<InvoiceHeader> read_invoice_header(const Row& row) {
    InvoiceHeader h;
    RowReader r(row);
    // The indexes follow the invoice header statement in load_invoice; sale_id is the last column,
    // index 10.
    r(0, h.id)(1, h.number)(2, h.status)(3, h.customer_id)(4, h.issue_date)(5, h.service_date)(
        6, h.due_date)(7, h.payment_method)(8, h.reference)(9, h.note)(10, h.sale_id);
    if (!r) return fail(r.error());
    return h;
}

Result<InvoiceLine> read_invoice_line(const Row& row) {
    InvoiceLine l;
    RowReader r(row);
    r(0, l.product_id)(1, l.code)(2, l.name)(3, l.unit)(4, l.qty)(5, l.price)(6, l.vat_rate);
    if (!r) return fail(r.error());
    return l;
}

}  // namespace

Result<GrnDoc> load_grn(Connection& c, std::int64_t id) {
    return load_document<GrnDoc>(c, id,
                                 "SELECT id, number, date, supplier_id, supplier_name, "
                                 "delivery_note, delivery_date, sales_unit, status, "
                                 "update_prices FROM grn WHERE id = ?1",
                                 "SELECT product_id, code, name, unit, qty, value, margin_pct, "
                                 "vat_rate FROM grn_items WHERE grn_id = ?1 "
                                 "ORDER BY pos",
                                 read_grn_header, read_grn_line);
}

Result<WriteoffDoc> load_writeoff(Connection& c, std::int64_t id) {
    return load_document<WriteoffDoc>(
        c, id, "SELECT id, number, date, reason, note, status FROM writeoff WHERE id = ?1",
        "SELECT product_id, code, name, unit, qty, unit_cost FROM writeoff_items WHERE writeoff_id "
        "= ?1 ORDER BY pos",
        read_writeoff_header, read_writeoff_line);
}

Result<InvoiceDoc> load_invoice(Connection& c, std::int64_t id) {
    // The "\n" inside the statement is plain whitespace to SQL and changes nothing.
    return load_document<InvoiceDoc>(c, id,
                                     "SELECT id, number, status, customer_id, issue_date, "
                                     "service_date, due_date, payment_method, reference, note, "
                                     "sale_id\nFROM invoices WHERE id = ?1",
                                     "SELECT product_id, code, name, unit, qty, price, vat_rate "
                                     "FROM invoice_items WHERE invoice_id = ?1 ORDER BY pos",
                                     read_invoice_header, read_invoice_line);
}

// The caller's statement must select id, number, date, supplier name, delivery note, status, value
// total and gross total in this order.
Result<GrnListEntry> read_grn_list_row(const Row& row) {
    GrnListEntry e;
    RowReader r(row);
    r(0, e.id)(1, e.number)(2, e.date)(3, e.supplier_name)(4, e.delivery_note)(5, e.status)(
        6, e.total_value)(7, e.total_gross);
    if (!r) return fail(r.error());
    return e;
}

Result<InvoiceListEntry> read_invoice_list_row(const Row& row) {
    InvoiceListEntry e;
    RowReader r(row);
    // Indexes 8 and 9 fill the optional sale_id and fiscal_status, so the invoice list statement
    // must put them last.
    r(0, e.id)(1, e.number)(2, e.status)(3, e.issue_date)(4, e.due_date)(5, e.customer_name)(
        6, e.payment_method)(7, e.total)(8, e.sale_id)(9, e.fiscal_status);
    if (!r) return fail(r.error());
    return e;
}

Result<WriteoffListEntry> read_writeoff_list_row(const Row& row) {
    WriteoffListEntry e;
    RowReader r(row);
    // The write-off list statement must end with the line count, quantity sum and value sum at
    // indexes 6..8.
    r(0, e.id)(1, e.number)(2, e.date)(3, e.reason)(4, e.note)(5, e.status)(6, e.items)(
        7, e.total_qty)(8, e.total_value);
    if (!r) return fail(r.error());
    return e;
}

Result<std::vector<GrnListEntry>> read_grn_list_rows(Connection& c, std::string_view sql,
                                                     std::initializer_list<Param> params) {
    // Params are bound in the order given, and the first row that fails to map fails the whole
    // list.
    return query_rows(c, sql, params, read_grn_list_row);
}

Result<std::vector<InvoiceListEntry>> read_invoice_list_rows(Connection& c, std::string_view sql,
                                                             std::initializer_list<Param> params) {
    return query_rows(c, sql, params, read_invoice_list_row);
}

Result<std::vector<WriteoffListEntry>> read_writeoff_list_rows(
    Connection& c, std::string_view sql, std::initializer_list<Param> params) {
    return query_rows(c, sql, params, read_writeoff_list_row);
}

}  // namespace kestrova::db
