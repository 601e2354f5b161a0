// The sale document under the state lock: a 10-line cash receipt and a 300-line invoice paid by
// bank transfer (with its payment code), each rendered and written as the output step does, and
// rendered into memory only, to show what the file write adds.
//
//   pdf_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
// KESTROVA_BENCH_KEEP=1 keeps the written documents for a look.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "documents/pdf/invoice_pdf.h"
#include "models/checked.h"
#include "support/temp_dir.h"

using namespace kestrova;

namespace {

Settings shop() {
    Settings s;
    s.shop_name = "Trgovina Primer d.o.o.";
    s.shop_address = "Glavna cesta 1, 1000 Ljubljana";
    s.tax_number = "SI12345678";
    s.currency_code = "EUR";
    s.iban = "SI56 0201 0001 2345 678";
    s.fiscal.tax_number = "12345678";
    return s;
}

db::Sale sale_of(int lines, bool invoice) {
    db::Sale s;
    s.invoice_no = invoice ? "2024-00300" : "R-2024-00010";
    s.created_at = "2024-03-05 14:07:09";
    s.payment_method = invoice ? "Bank Transfer" : "Cash";
    s.customer_name = "Walk-in Customer";
    s.seller_name = "Ana Novak";
    s.prices_incl = true;
    for (int i = 1; i <= lines; ++i) {
        db::CartLine l;
        l.name = "Artikel številka " + std::to_string(i) + " – pakiranje 1 kg";
        l.price = 100 + i;
        l.qty = 1 + i % 3;
        l.vat_rate = i % 2 ? 22.0 : 9.5;
        s.items.push_back(l);
        s.subtotal += l.price * l.qty;
    }
    s.total = s.subtotal;
    s.paid = s.total;
    if (invoice) {
        s.invoice = db::LinkedInvoice{};
        s.invoice->due_date = "2024-04-04";
        s.invoice->note = "Plačilo v 30 dneh.";
    }
    db::SaleFiscal f;
    f.status = "ok";
    f.zoi = "a7e5f55e1dbb48b799268e1a6d8618a3";
    f.eor = "7a5b3c2d-1234-4abc-9def-0123456789ab";
    s.fiscal = f;
    return s;
}

// The recap by rate (prices include VAT, no discount), and the sale's VAT to match it.
std::vector<VatRecapLine> recap_for(db::Sale& s) {
    std::vector<VatRecapLine> rows;
    for (double rate : {22.0, 9.5}) {
        std::int64_t amount = 0;
        for (const auto& l : s.items)
            if (l.vat_rate == rate) amount += l.price * l.qty;
        const auto vat = round_cents(amount - amount / (1 + rate / 100));
        rows.push_back({rate, amount - vat, vat});
    }
    s.vat = rows[0].vat + rows[1].vat;
    return rows;
}

// A data folder of its own, removed when the program ends.
struct BenchFolder {
    kestrova::test::TempDir dir;
    const std::filesystem::path& path = dir.path();
    BenchFolder() { dir.keep = std::getenv("KESTROVA_BENCH_KEEP") != nullptr; }
};

const std::filesystem::path& bench_folder() {
    static const BenchFolder dir;
    return dir.path;
}

void render_file(benchmark::State& state, int lines, bool invoice) {
    db::Sale sale = sale_of(lines, invoice);
    const auto recap = recap_for(sale);
    const Settings s = shop();
    const auto folder = bench_folder() / "invoices";
    for (auto _ : state) {
        auto path = pdf::render_invoice_pdf({sale, s, recap}, folder);
        if (!path) state.SkipWithError(path.error().c_str());
        benchmark::DoNotOptimize(path);
    }
}

void render_memory(benchmark::State& state, int lines, bool invoice) {
    db::Sale sale = sale_of(lines, invoice);
    const auto recap = recap_for(sale);
    const Settings s = shop();
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = pdf::invoice_pdf_bytes({sale, s, recap}, bench_folder());
        if (!bytes) state.SkipWithError(bytes.error().c_str());
        size = bytes ? bytes->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(size);
}

void BM_Receipt10_File(benchmark::State& state) {
    render_file(state, 10, false);
}
void BM_Receipt10_Memory(benchmark::State& state) {
    render_memory(state, 10, false);
}
void BM_Invoice300_File(benchmark::State& state) {
    render_file(state, 300, true);
}
void BM_Invoice300_Memory(benchmark::State& state) {
    render_memory(state, 300, true);
}

BENCHMARK(BM_Receipt10_File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Receipt10_Memory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Invoice300_File)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Invoice300_Memory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
