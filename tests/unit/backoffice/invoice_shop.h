#pragma once
// A shop for the invoice tests, on a real database file behind the dispatcher: four products,
// two VAT classes, buyers and a supplier, and helpers to build, send and read invoices.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/lookup_lists.h"
#include "db/database.h"
#include "json/reader.h"
#include "json/record.h"
#include "models/dates.h"
#include "models/documents.h"
#include "platform/opener.h"
#include "support.h"

namespace kestrova::test {

struct SeenToast {
    std::string msg;
    bool ok = false;
    bool operator==(const SeenToast&) const = default;
};

// Products: 1 Coffee (12.50, 22 %, stock 10), 2 Flour (3.00, 9.5 %, blank unit), 3 Gone
// (retired, no code), 4 Tea (no class of its own). Customers: 10 a buyer with a company,
// 11 a buyer without one, 12 a supplier only.
struct InvoiceShop : Backend {
    struct Opened {
        std::mutex m;
        std::vector<std::string> files;
    };
    std::shared_ptr<Opened> opened = std::make_shared<Opened>();
    std::vector<SeenToast> seen;

    InvoiceShop() {
        exec(
            "DELETE FROM products; DELETE FROM vat_classes; DELETE FROM customers;"
            "INSERT INTO vat_classes(id, name, rate) VALUES (1, 'Standard', 22), "
            "(2, 'Reduced', 9.5);"
            "INSERT INTO products(id, name, barcode, price, stock, low_stock, vat_class_id, unit, "
            "active) VALUES "
            "(1, 'Coffee', 'C-1', 1250, 10, 5, 1, 'kg', 1),"
            "(2, 'Flour', 'F-1', 300, 20, 5, 2, '  ', 1),"
            "(3, 'Gone', NULL, 200, 0, 5, 1, 'kos', 0),"
            "(4, 'Tea', 'T-1', 450, 5, 5, NULL, 'box', 1);"
            "INSERT INTO customers(id, name, company, is_buyer, is_supplier) VALUES "
            "(10, 'Ana Novak', ' Acme d.o.o. ', 1, 0), (11, 'Bor Kos', '', 1, 0), "
            "(12, 'Cene Bel', NULL, 0, 1);");
        core().settings.default_vat_class = 1;
        core().settings.prices_include_vat = true;
        reload_lookup_lists(core());
        platform::set_opener([o = opened](const std::string& target) -> Result<void> {
            std::lock_guard lock(o->m);
            o->files.push_back(target);
            return kestrova::ok();
        });
        shell->take();
    }
    // Background jobs (opening, printing, mail, fiscal sends) hold Core until they end: wait for
    // them, so none reaches the desktop's opener or a removed folder after the test.
    ~InvoiceShop() {
        for (int i = 0; i < 250 && cell.use_count() > 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        platform::set_opener({});
    }

    static InvoiceLine line(std::int64_t product, std::int64_t qty, std::int64_t price,
                            double vat = 22, std::string name = "Item", std::string code = "C-1",
                            std::string unit = "kos") {
        return InvoiceLine{product, std::move(code), std::move(name), std::move(unit), qty, price,
                           vat};
    }

    // A draft to buyer `customer` paid by `method`, with these lines.
    static InvoiceDoc doc(std::optional<std::int64_t> customer, std::vector<InvoiceLine> lines,
                          std::string method = "Bank Transfer") {
        InvoiceDoc d;
        d.header.status = "draft";
        d.header.customer_id = customer;
        d.header.issue_date = "2020-01-01";
        d.header.payment_method = std::move(method);
        d.lines = std::move(lines);
        return d;
    }

    static std::string doc_json(const InvoiceDoc& d) { return *respond_invoice_doc(d); }

    static InvoiceDoc read_doc(const std::string& text) {
        auto v = json::parse(text);
        EXPECT_TRUE(v) << text;
        auto d = v ? json::read_value<InvoiceDoc>(*v) : Result<InvoiceDoc>(fail("unparsed"));
        EXPECT_TRUE(d) << text;
        return d ? *d : InvoiceDoc{};
    }

    std::optional<Answer> save(const InvoiceDoc& d) {
        return call("invoice_save", "{\"doc\":" + doc_json(d) + "}");
    }

    std::optional<Answer> issue(const InvoiceDoc& d, std::string output = "pdf",
                                std::optional<std::string> email = std::nullopt) {
        std::string args = "{\"doc\":" + doc_json(d) + ",\"output\":\"" + output + "\"";
        if (email) args += ",\"email\":\"" + *email + "\"";
        return call("invoice_issue", args + "}");
    }

    std::int64_t i64(const std::string& sql) {
        auto v = db::query_value<std::int64_t>(core().db, sql);
        EXPECT_TRUE(v) << sql << ": " << (v ? "" : v.error());
        return v ? *v : -1;
    }
    std::string text(const std::string& sql) {
        auto v = db::query_value<std::string>(core().db, sql);
        EXPECT_TRUE(v) << sql << ": " << (v ? "" : v.error());
        return v ? *v : "?";
    }

    // The toasts that reached the page, waiting up to two seconds for the first `n`.
    std::vector<SeenToast> toasts(std::size_t n = 0) {
        for (int i = 0; i < 40; ++i) {
            for (auto& e : shell->take()) {
                if (e.name != "toast") continue;
                auto v = json::parse(e.payload);
                seen.push_back({(*v)["msg"].get<std::string>(), (*v)["ok"].get<bool>()});
            }
            if (seen.size() >= n) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return seen;
    }

    std::vector<std::string> opened_files() {
        std::lock_guard lock(opened->m);
        return opened->files;
    }
};

inline std::string this_year() {
    return local_today_text().substr(0, 4);
}

}  // namespace kestrova::test
