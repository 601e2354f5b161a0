// Completing a sale and the sale history through the dispatcher on a real database: every
// refusal leaves the cart as it was, the stored columns, lines and stock, the numbering, the
// output (PDF in invoices, opened file, receipt through a private CUPS queue) and the copies.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "../documents/smtp_stand_in.h"
#include "db/database.h"
#include "db/sales.h"
#include "peers/cups_sandbox.h"
#include "platform/opener.h"
#include "pos/checkout.h"
#include "support.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Backend;

// One toast as the shell emitted it, reduced to its message and ok flag; the defaulted == lets a
// whole expected sequence of toasts be compared in one EXPECT_EQ.
struct ToastSeen {
    std::string msg;
    bool ok = false;
    bool operator==(const ToastSeen&) const = default;
};

// Records the files the program asks the desktop to open; can be told to fail.
struct OpenerLog {
    // Guards both fields, because opened() reads them from the test thread while the opener may be
    // called from elsewhere.
    std::mutex m;
    std::vector<std::string> opened;
    bool refuse = false;
};

// Each test builds a fresh fixture with two known products, negative stock allowed and the desktop
// opener replaced by the recording one, so the first sale of every test is sale 1.
class Checkout : public ::testing::Test {
protected:
    void SetUp() override {
        // Coffee costs 250 cents with 10 in stock and Tea 1000 cents with none, so a sale with one
        // tea only goes through because allow_negative_stock is switched on below, and it leaves
        // Tea's stock at -1.
        b.exec(
            "DELETE FROM products;"
            "INSERT INTO products(id, name, barcode, price, stock, low_stock, active) VALUES "
            "(1, 'Coffee', '111', 250, 10, 5, 1), (2, 'Tea', '222', 1000, 0, 5, 1);");
        // The products were changed directly in the table, so the lists Core holds are reloaded
        // before any cart command looks a product up.
        reload_lookup_lists(b.core());
        b.core().settings.allow_negative_stock = true;
        // The lambda holds its own shared_ptr to the log, so the recorder stays alive as long as
        // the program keeps the opener, whatever happens to the fixture.
        platform::set_opener([log = opener](const std::string& target) -> Result<void> {
            std::lock_guard lock(log->m);
            // A refused open returns this exact text, which HistoryListsCopiesAndMails expects to
            // find inside its failure toast.
            if (log->refuse) return fail("no desktop here");
            log->opened.push_back(target);
            return ok();
        });
        // Drains whatever the shell recorded during setup, so toasts() and the empty-event checks
        // see only what the test itself caused.
        b.shell->take();
    }
    // Passes an empty function so the recorder installed in SetUp does not stay registered after
    // the test.
    void TearDown() override { platform::set_opener({}); }

    // Two coffees and one tea: 1500 cents.
    void fill_cart() {
        b.ok("cart_add", R"({"product_id":1})");
        b.ok("cart_add", R"({"product_id":1})");
        b.ok("cart_add", R"({"product_id":2})");
    }

    // Returns the reply body of complete_sale; a refused sale still arrives here as a body with ok
    // false, an error text and open_seller, which is how the refusal cases are read.
    json::Json pay(std::string_view args) { return b.ok("complete_sale", args); }

    // Reads one integer from a query; a failing query is recorded as a test failure and yields -1,
    // and the EXPECT_TRUE is what tells that apart from a real -1 such as Tea's stock after the
    // first sale.
    std::int64_t count(std::string_view sql) {
        auto n = db::query_value<std::int64_t>(b.core().db, sql);
        EXPECT_TRUE(n) << sql;
        return n ? *n : -1;
    }

    // Polls the shell up to 200 times, 50 ms apart (about ten seconds), because toasts can come
    // from work that finishes after the command returned. Non-toast events are dropped and toasts
    // are appended to seen, and all of seen is returned, so n counts toasts since the test began:
    // toasts(5)[3] is the fourth toast of the test, not of this call.
    std::vector<ToastSeen> toasts(std::size_t n) {
        for (int i = 0; i < 200; ++i) {
            for (auto& e : b.shell->take()) {
                if (e.name != "toast") continue;
                auto v = json::parse(e.payload);
                seen.push_back({(*v)["msg"].get<std::string>(), (*v)["ok"].get<bool>()});
            }
            if (seen.size() >= n) break;
            std::this_thread::sleep_for(50ms);
        }
        return seen;
    }

    // Waits the same way for at least n opened paths; opened(0) returns at once, so it checks that
    // nothing had been opened by then rather than waiting for a late open.
    std::vector<std::string> opened(std::size_t n) {
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard lock(opener->m);
                if (opener->opened.size() >= n) return opener->opened;
            }
            std::this_thread::sleep_for(50ms);
        }
        std::lock_guard lock(opener->m);
        return opener->opened;
    }

    Backend b;
    std::shared_ptr<OpenerLog> opener = std::make_shared<OpenerLog>();
    // Keeps every toast read so far across calls to toasts(), because take() removes events from
    // the shell.
    std::vector<ToastSeen> seen;
};

TEST_F(Checkout, CashSaleIsStoredWholeAndTheCartStartsAfresh) {
    b.ok("cart_add", R"({"product_id":1})");
    b.ok("cart_add", R"({"product_id":2})");
    b.ok("cart_add", R"({"product_id":2})");
    b.ok("cart_dec", R"({"idx":1})");  // 1250 cents: one coffee, one tea
    // Set by hand so the test can see a completed sale close the payment step.
    b.core().pos.payment_open = true;
    // "12,5" uses a decimal comma and reads as 12.50, that is 1250 cents, exactly the total, which
    // is why paid equals total and change_due is 0.
    auto r = b.call("complete_sale",
                    R"({"method":"Cash","tendered":"12,5","output":"pdf","email":null})");
    EXPECT_EQ(r->text, R"({"ok":true,"error":null,"open_seller":false})");

    auto sale = db::load_sale(b.core().db, 1);
    ASSERT_TRUE(sale) << sale.error();
    // This is the first sale, so the running part of the number is 1; the second sale at the end
    // of the test gets 2.
    EXPECT_EQ(sale->invoice_no, "PP1-BLAG1-1");
    EXPECT_EQ(sale->total, 1250);
    EXPECT_EQ(sale->paid, 1250);
    EXPECT_EQ(sale->change_due, 0);
    EXPECT_EQ(sale->payment_method, "Cash");
    EXPECT_EQ(sale->customer_name, "Walk-in Customer");
    EXPECT_TRUE(sale->prices_incl);
    EXPECT_FALSE(sale->fiscal);
    EXPECT_FALSE(sale->seller_name);
    ASSERT_EQ(sale->items.size(), 2u);
    EXPECT_EQ(sale->items[1].name, "Tea");
    // A line's subtotal is quantity times price: one coffee at 250 cents.
    EXPECT_EQ(count("SELECT subtotal FROM sale_items WHERE sale_id = 1 AND product_id = 1"), 250);
    EXPECT_EQ(count("SELECT stock FROM products WHERE id = 1"), 9);
    EXPECT_EQ(count("SELECT stock FROM products WHERE id = 2"), -1);  // below zero allowed
    // The PDF written at completion counts as the first output; HistoryListsCopiesAndMails shows
    // each later output raising this count.
    EXPECT_EQ(count("SELECT print_count FROM sales WHERE id = 1"), 1);
    // The conjunction of IS NULL tests yields 1 only when every listed column of the single sales
    // row is null, so no seller, discount or fiscal data was stored.
    EXPECT_EQ(count("SELECT seller_id IS NULL AND seller_tax IS NULL AND discount_pct IS NULL "
                    "AND fiscal_status IS NULL AND zoi IS NULL FROM sales"),
              1);

    const Core& core = b.core();
    EXPECT_TRUE(core.pos.cart.empty());
    EXPECT_FALSE(core.pos.payment_open);
    // The sale just stored is also kept on the POS state, together with the moment it was made.
    ASSERT_TRUE(core.pos.last_sale && core.pos.last_sale_at);
    EXPECT_EQ(core.pos.last_sale->invoice_no, "PP1-BLAG1-1");
    EXPECT_TRUE(fs::exists(b.dir / "invoices" / "PP1-BLAG1-1.pdf"));
    // The pdf output both writes the invoice under invoices and hands that same path to the
    // opener.
    EXPECT_EQ(opened(1),
              (std::vector<std::string>{(b.dir / "invoices" / "PP1-BLAG1-1.pdf").string()}));
    EXPECT_EQ(toasts(1),
              (std::vector<ToastSeen>{{"Sale PP1-BLAG1-1 completed · invoice saved", true}}));

    // The display shows the sale as paid.
    auto display = b.core().links.display;
    EXPECT_EQ(display->read()->status, "paid");

    // The next sale continues the running number.
    fill_cart();
    // An empty tendered text for cash counts as paying the exact total, so paid is 1500.
    pay(R"({"method":"Cash","tendered":"","output":"pdf"})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sales WHERE invoice_no = 'PP1-BLAG1-2' AND paid = 1500"),
              1);
}

TEST_F(Checkout, EveryRefusalLeavesTheCartAsItWas) {
    // This seller's tax number has only seven digits, which the fiscal case below refuses.
    b.exec(
        "INSERT INTO sellers(id, first_name, last_name, tax_number, active) VALUES "
        "(7, 'Maja', 'Novak', '1234 567', 1);");
    // Setups run in list order on the same Core and are never undone, so each case sees the
    // settings every earlier case left behind.
    struct Case {
        std::string args;
        std::string error;
        bool open_seller = false;
        std::function<void(Core&)> setup = nullptr;
    };
    const std::vector<Case> cases = {
        {R"({"method":"Cash","tendered":"","output":"email","email":"not-an-address"})",
         "Enter a valid e-mail address"},
        {R"({"method":"Cash","tendered":"","output":"email","email":"ana@example.si"})",
         "E-mail is not configured (Settings \u2192 E-mail)", false,
         [](Core& c) { c.settings.mail_mode = "smtp"; }},
        {R"({"method":"Cash","tendered":"12 euro","output":"pdf"})", "Invalid amount tendered"},
        {R"({"method":"cash","tendered":"13,49","output":"pdf"})",
         "Amount tendered is less than total (\u20a613.50)"},
        {R"({"method":"Cash","tendered":"","output":"pdf"})", "Select a seller first", true},
        {R"({"method":"Cash","tendered":"","output":"pdf"})", "Select a seller first", true,
         [](Core& c) { c.settings.current_seller = 99; }},
        {R"({"method":"Card / POS","tendered":"x","output":"pos"})",
         "Fiscal verification: the seller needs an 8-digit tax number", false,
         [](Core& c) {
             c.settings.current_seller = 7;
             c.settings.fiscal.enabled = true;
         }},
        // The receipt number is taken: the unique column refuses the insert, all of it.
        {R"({"method":"Bank Transfer","tendered":"","output":"pdf"})",
         "Could not save sale: UNIQUE constraint failed: sales.invoice_no", false,
         [](Core& c) {
             // Undoes the fiscal switch of the case before and clears the device, so the number
             // takes the INV-date-id form.
             c.settings.current_seller = 7;
             c.settings.fiscal.enabled = false;
             c.settings.fiscal.device_id = "";  // INV-date-id numbers
             char today[16];
             const std::time_t now = std::time(nullptr);
             std::tm tm{};
             // Builds the local date as YYYYMMDD, the date part the sale will put into its own
             // number, so the inserted row holds exactly that number.
             localtime_r(&now, &tm);
             std::strftime(today, sizeof today, "%Y%m%d", &tm);
             // The next id is 4, and its number is already there.
             auto r = db::execute(c.db,
                                  "INSERT INTO sales(id, invoice_no, customer_name, subtotal, "
                                  "discount, vat, total, paid, change_due, payment_method, "
                                  "created_at) VALUES (3, ?1, 'x', 0, 0, 0, 0, 0, 0, 'Cash', "
                                  "'2026-01-01 10:00:00')",
                                  {std::string("INV-") + today + "-00004"});
             ASSERT_TRUE(r) << r.error();
         }},
    };
    // An empty cart is refused before anything else is looked at; b.call is used because the reply
    // text itself is compared.
    auto empty = b.call("complete_sale", R"({"method":"Cash","tendered":"","output":"pdf"})");
    EXPECT_EQ(empty->text, R"({"ok":false,"error":"Cart is empty","open_seller":false})");

    fill_cart();
    // A 10 percent discount brings the 1500 cents down to 1350, the 13.50 against which the short
    // payment of 13.49 is refused; the lower-case "cash" there is still taken as cash.
    b.ok("set_discount", R"({"text":"10","pct":true})");
    b.ok("set_customer", R"({"customer_id":1})");
    b.core().pos.payment_open = true;
    reload_lookup_lists(b.core());
    // A copy of the whole POS state taken after every change, so each refusal is compared against
    // the same cart, discount and customer.
    const PosState before = b.core().pos;
    const auto sales_before = count("SELECT COUNT(*) FROM sales");
    for (const Case& c : cases) {
        if (c.setup) c.setup(b.core());
        // Counted after the setup has run, so the row the last setup inserts is not taken for a
        // sale that the refused call stored.
        const auto sales_now = count("SELECT COUNT(*) FROM sales");
        auto r = pay(c.args);
        EXPECT_EQ(r["ok"], false) << c.args;
        EXPECT_EQ(r["error"], c.error) << c.args;
        EXPECT_EQ(r["open_seller"], c.open_seller) << c.args;
        EXPECT_EQ(b.core().pos.cart, before.cart) << c.args;
        EXPECT_EQ(b.core().pos.discount_pct, before.discount_pct);
        EXPECT_EQ(b.core().pos.customer_id, before.customer_id);
        EXPECT_TRUE(b.core().pos.payment_open);
        EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), sales_now) << c.args;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), sales_before + 1);  // the blocking row only
    // No sale lines and untouched coffee stock show that no refused attempt left part of a sale
    // behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sale_items"), 0);
    EXPECT_EQ(count("SELECT stock FROM products WHERE id = 1"), 10);
}

TEST_F(Checkout, PaymentMethodsSellersAndNumbers) {
    // Card and bank transfer ignore the tendered text; any other method is cash.
    struct Case {
        const char* method;
        const char* tendered;
        const char* stored;
        std::int64_t paid;
    };
    // Each case is a new sale of 1500 cents. "card / pos" does not match the card method and is
    // stored as Cash, with 20 tendered giving paid 2000 and change 500; an empty method is cash
    // too, and "1.500,00", with a thousands dot and a decimal comma, reads as 150000 cents, change
    // 148500.
    for (const Case& c :
         {Case{"Card / POS", "not a number", "Card / POS", 1500},
          Case{"Bank Transfer", "1", "Bank Transfer", 1500}, Case{"card / pos", "20", "Cash", 2000},
          Case{"", "1.500,00", "Cash", 150000}}) {
        // The previous sale emptied the cart, so each case fills it again.
        fill_cart();
        auto r = pay(std::string(R"({"method":")") + c.method + R"(","tendered":")" + c.tendered +
                     R"(","output":"pos"})");
        ASSERT_EQ(r["ok"], true) << c.method << ": " << r.dump();
        auto sale = b.core().pos.last_sale;
        EXPECT_EQ(sale->payment_method, c.stored);
        EXPECT_EQ(sale->paid, c.paid) << c.method;
        EXPECT_EQ(sale->change_due, c.paid - 1500);
    }

    // Sellers: the chosen one is stored with its name and tax number as written.
    b.exec(
        "INSERT INTO sellers(id, first_name, last_name, tax_number, active) VALUES "
        "(7, ' Maja ', 'Novak', 'SI 1234 5678', 1);");
    // The first name is stored padded and the tax number with spaces; the checks below show the
    // name trimmed and the tax number kept as written.
    reload_lookup_lists(b.core());
    b.core().settings.current_seller = 7;
    // Numbers without premise or device: INV-date-id.
    b.core().settings.fiscal.device_id = "  ";
    fill_cart();
    // A zero discount is stored as a null discount_pct, as checked below.
    b.ok("set_discount", R"({"text":"0","pct":true})");
    // A customer that Core's list does not hold (added after the last reload).
    b.exec("INSERT INTO customers(id, name) VALUES (60, 'Not Listed');");
    // Four sales came before, so this is sale 5; its customer_name falls back to the walk-in name
    // while the customer id is still stored.
    b.core().pos.customer_id = 60;
    ASSERT_EQ(pay(R"({"method":"Cash","tendered":"","output":"pos"})")["ok"], true);
    const Sale& s = *b.core().pos.last_sale;
    EXPECT_EQ(s.seller_name, "Maja Novak");
    EXPECT_EQ(s.seller_tax, "SI 1234 5678");
    EXPECT_EQ(s.customer_name, "Walk-in Customer");
    EXPECT_EQ(count("SELECT customer_id FROM sales WHERE id = 5"), 60);
    EXPECT_EQ(count("SELECT seller_id FROM sales WHERE id = 5"), 7);
    EXPECT_EQ(count("SELECT discount_pct IS NULL FROM sales WHERE id = 5"), 1);
    EXPECT_TRUE(s.invoice_no.starts_with("INV-")) << s.invoice_no;
    EXPECT_TRUE(s.invoice_no.ends_with("-00005")) << s.invoice_no;
    // Compared by length only, because the date part changes from day to day: eight digits of date
    // and a five-digit, zero-padded id.
    EXPECT_EQ(s.invoice_no.size(), std::string("INV-20261213-00005").size());
}

TEST_F(Checkout, AStockChangeThatCannotBeHeldFailsTheWholeSale) {
    // This stock is one above the smallest 64-bit integer, so taking two teas would go below that
    // bound.
    b.exec("UPDATE products SET stock = -9223372036854775807 WHERE id = 2;");
    fill_cart();
    b.ok("cart_inc", R"({"idx":1})");  // two teas
    auto r = pay(R"({"method":"Cash","tendered":"","output":"pdf"})");
    EXPECT_EQ(r["error"], "Could not save sale: integer overflow");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sale_items"), 0);
    // Coffee's stock is part of the same save and stays at 10, because the whole save is undone
    // when the tea update fails.
    EXPECT_EQ(count("SELECT stock FROM products WHERE id = 1"), 10);  // rolled back
    // Tea's stock is still stored as an integer, not turned into a real by the failed arithmetic.
    EXPECT_EQ(count("SELECT typeof(stock) = 'integer' FROM products WHERE id = 2"), 1);
    // The refused sale keeps both cart lines, the coffees and the teas.
    EXPECT_EQ(b.core().pos.cart.size(), 2u);
}

TEST_F(Checkout, APdfThatCannotBeWrittenStopsTheMail) {
    Settings& st = b.core().settings;
    st.mail_mode = "smtp";
    st.smtp.from_address = "shop@example.si";
    st.smtp.host = "127.0.0.1";
    st.smtp.port = 9;  // nothing listens; never reached
    // A plain file where the invoices folder should be makes the PDF write fail.
    std::ofstream(b.dir / "invoices") << "a file where the folder belongs";
    fill_cart();
    auto r = pay(R"({"method":"Cash","tendered":"","output":"email","email":" ana@example.si "})");
    // The sale itself is stored and answered ok; only the PDF step fails after it.
    ASSERT_EQ(r["ok"], true) << r.dump();
    auto t = toasts(1);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_TRUE(t[0].msg.starts_with("Sale saved, but PDF failed: ")) << t[0].msg;
    // Leaves time for a mail job to report; none may, because the mail needs the PDF that could
    // not be written.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(toasts(2).size(), 1u) << "no e-mail was started";
    EXPECT_EQ(count("SELECT COUNT(*) FROM sales"), 1);
}

TEST_F(Checkout, HistoryListsCopiesAndMails) {
    // The first open fails, so the PDF is saved but the failure toast comes before the completion
    // toast.
    opener->refuse = true;
    fill_cart();
    pay(R"({"method":"Card / POS","tendered":"","output":"pdf"})");
    const std::string pdf = (b.dir / "invoices" / "PP1-BLAG1-1.pdf").string();
    EXPECT_EQ(toasts(2), (std::vector<ToastSeen>{
                             {"Saved to " + pdf + " but could not open: no desktop here", false},
                             {"Sale PP1-BLAG1-1 completed · invoice saved", true}}));
    opener->refuse = false;

    // The second output of the sale is a copy; the sale of an invoice never is.
    ASSERT_EQ(b.call("sale_pdf", R"({"id":1})")->text, "null");
    EXPECT_EQ(opened(1),
              (std::vector<std::string>{(b.dir / "invoices" / "PP1-BLAG1-1-copy.pdf").string()}));
    EXPECT_EQ(count("SELECT print_count FROM sales WHERE id = 1"), 2);

    // An unknown sale is not refused in the reply either; the failure only shows as a toast.
    ASSERT_EQ(b.call("sale_pdf", R"({"id":77})")->text, "null");
    EXPECT_EQ(toasts(3).back(), (ToastSeen{"Invoice failed: Query returned no rows", false}));

    // A blank address is refused in the reply itself, before anything is counted.
    auto bad = b.call("sale_email", R"({"id":1,"to":"  "})");
    EXPECT_FALSE(bad->ok);
    EXPECT_EQ(bad->text, "Invalid e-mail address");
    EXPECT_EQ(count("SELECT print_count FROM sales WHERE id = 1"), 2);  // nothing counted
    auto missing = b.call("sale_email", R"({"id":77,"to":"ana@example.si"})");
    EXPECT_EQ(missing->text, "Query returned no rows");
    // A mail server that is not there: the mail job reports its failure.
    Settings& st = b.core().settings;
    st.mail_mode = "smtp";
    st.smtp.from_address = "shop@example.si";
    st.smtp.host = "127.0.0.1";
    st.smtp.port = 9;
    // The address is trimmed for the toast; the mail job runs after the reply, so the command is
    // ok although the send then fails.
    auto mailed = b.call("sale_email", R"({"id":1,"to":" ana@example.si "})");
    ASSERT_TRUE(mailed->ok) << mailed->text;
    // toasts(5) waits for five toasts in all: the two of the sale, the failure for sale 77, then
    // the sending and failure toasts of this mail.
    EXPECT_EQ(toasts(5)[3], (ToastSeen{"Sending e-mail to ana@example.si\u2026", true}));
    EXPECT_TRUE(seen[4].msg.starts_with("E-mail failed: ")) << seen[4].msg;
    // The mail attempt counts as an output even though the send failed.
    EXPECT_EQ(count("SELECT print_count FROM sales WHERE id = 1"), 3);

    // The list: newest first, customer e-mail from the join, fiscal null without fiscal data.
    b.exec(
        "PRAGMA foreign_keys = OFF;"  // a sale whose customer row is gone
        "INSERT INTO customers(id, name, email) VALUES (40, 'Novak', 'novak@example.si');"
        "INSERT INTO sales(id, invoice_no, customer_id, customer_name, subtotal, discount, vat, "
        "total, paid, change_due, payment_method, created_at, seller_name, fiscal_status, "
        "fiscal_premise, fiscal_device, fiscal_number, zoi, eor) VALUES "
        "(2, 'PP1-BLAG1-2', 40, 'Novak', 123456, 0, 0, 123456, 123456, 0, 'Bank Transfer', "
        "'2026-12-13 10:00:00', 'Maja', 'ok', 'PP1', 'BLAG1', 2, 'abc', 'eor-1'),"
        "(3, 'PP1-BLAG1-3', 41, 'Gone d.o.o.', 100, 0, 0, 100, 100, 0, 'Cash', "
        "'2026-12-13 11:00:00', NULL, NULL, NULL, NULL, NULL, NULL, NULL);"
        "PRAGMA foreign_keys = ON;");
    // The raw text is searched so that field order and the formatted total, 123456 cents shown as
    // 1,234.56 with a grouping comma, are checked exactly as sent.
    const std::string text = b.call("sales_list")->text;
    EXPECT_NE(
        text.find(
            R"({"id":2,"invoice_no":"PP1-BLAG1-2","created_at":"2026-12-13 10:00:00","customer_name":"Novak",)"
            R"("customer_email":"novak@example.si","seller_name":"Maja","method":"Bank Transfer",)"
            R"("total":"₦1,234.56","total_raw":123456,"fiscal":{"status":"ok","premise_id":"PP1",)"
            R"("device_id":"BLAG1","number":2,"zoi":"abc","eor":"eor-1","error":null}})"),
        std::string::npos)
        << text;
    auto list = b.ok("sales_list");
    // Sale 3 comes first; it has no customer row, so its e-mail is null, its missing seller shows
    // as an empty string and with no fiscal status fiscal is null; sale 1 comes last.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["id"], 3);
    EXPECT_TRUE(list[0]["customer_email"].is_null());
    EXPECT_EQ(list[0]["seller_name"], "");
    EXPECT_TRUE(list[0]["fiscal"].is_null());
    EXPECT_EQ(list[2]["method"], "Card / POS");

    // At most the 500 newest.
    b.exec(
        "WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < 610) "
        "INSERT INTO sales(id, invoice_no, customer_name, subtotal, discount, vat, total, paid, "
        "change_due, payment_method, created_at) SELECT i, 'X-' || i, 'x', 0, 0, 0, 0, 0, 0, "
        "'Cash', '2026-12-13 12:00:00' FROM n;");
    list = b.ok("sales_list");
    // Of 604 sales only 500 come back: ids 610 down to 111, since 610 - 111 + 1 = 500.
    ASSERT_EQ(list.size(), 500u);
    EXPECT_EQ(list[0]["id"], 610);
    EXPECT_EQ(list[499]["id"], 111);
}

TEST_F(Checkout, ReceiptOutputPrintsThroughTheQueueAndStillWritesThePdf) {
    // A private print system for this test; the queue named below exists only inside it.
    test::CupsSandbox cups;
    ASSERT_TRUE(cups.ready()) << cups.error();
    ASSERT_TRUE(cups.add_queue("till")) << cups.log();
    b.core().settings.receipt_printer = "till";
    fill_cart();
    // 20 paid in cash for 1500 cents; the receipt output goes to the queue named in
    // receipt_printer.
    ASSERT_EQ(pay(R"({"method":"Cash","tendered":"20","output":"receipt"})")["ok"], true);
    EXPECT_TRUE(fs::exists(b.dir / "invoices" / "PP1-BLAG1-1.pdf"));
    EXPECT_EQ(toasts(1), (std::vector<ToastSeen>{{"Receipt PP1-BLAG1-1 printed", true}}));
    auto jobs = cups.wait_for_jobs("till", 1);
    ASSERT_EQ(jobs.size(), 1u);
    // The job's bytes hold the invoice number and no COPY mark, since this is the sale's first
    // output.
    const std::string bytes(jobs[0].begin(), jobs[0].end());
    EXPECT_NE(bytes.find("PP1-BLAG1-1"), std::string::npos);
    EXPECT_EQ(bytes.find("COPY"), std::string::npos);
    // No file was handed to the opener for a receipt output.
    EXPECT_TRUE(opened(0).empty());
}

TEST_F(Checkout, EmailOutputMailsTheSalesPdfThroughTheShopsServer) {
    // A local SMTP server with STARTTLS; each mail it receives is read back from numbered .json
    // and .eml files under smtp.mails.
    test::StarttlsSmtp smtp;
    ASSERT_TRUE(smtp.certs.ok);
    ASSERT_NE(smtp.peer.port, 0);
    // Points the shop's mail settings at this server.
    smtp.use_for(b.core().settings);
    fill_cart();
    auto r = pay(R"({"method":"Cash","tendered":"","output":"email","email":" ana@example.si "})");
    ASSERT_EQ(r["ok"], true) << r.dump();
    // The sending toast comes from the command, the second one after the mail job has finished.
    EXPECT_EQ(toasts(2), (std::vector<ToastSeen>{{"Sending e-mail to ana@example.si\u2026", true},
                                                 {"Invoice e-mailed to ana@example.si", true}}));
    auto meta = nlohmann::json::parse(test::read_file(smtp.mails / "1.json"));
    // The envelope recipient is the trimmed address.
    EXPECT_EQ(meta["rcpt_tos"], nlohmann::json::array({"ana@example.si"}));
    auto mail = test::checked_mail(smtp.mails / "1.eml");
    ASSERT_TRUE(mail.is_object());
    EXPECT_TRUE(mail["defects"].empty());
    const std::string pdf = test::read_file(b.dir / "invoices" / "PP1-BLAG1-1.pdf");
    // The attachment must match, byte for byte, the PDF written into invoices.
    const bool attached = test::has_attachment(mail, "PP1-BLAG1-1.pdf", pdf);
    EXPECT_TRUE(attached) << "the sale's PDF, as written into invoices";
    EXPECT_TRUE(opened(0).empty());
}

}  // namespace
}  // namespace kestrova
