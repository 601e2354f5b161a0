/*
 * Builds the JSON request bodies sent to the fiscal service and the pieces they share: a UUID
 * message ID, a header stamped with local time, money from cents and timestamps in the service's
 * form. invoice_request_json takes a header made by furs_request_header and a VAT recap, and
 * arranges a stored sale's fiscal data into one InvoiceRequest. request_text gives the compact
 * text that is signed.
 */
#include "fiscal/requests.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "fiscal/qr_data.h"
#include "fiscal/zoi.h"
#include "i18n/white_space.h"
#include "json/hex.h"
#include "json/writer.h"
#include "models/checked.h"
#include "platform/random.h"

namespace kestrova::fiscal {

namespace {

// The first `n` characters (code points) of UTF-8 text.
std::string first_chars(std::string_view s, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Counts lead bytes (those not of the form 10xxxxxx) and cuts before the (n+1)-th; "čaj"
        // with n = 2 keeps "ča", which is 3 bytes.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && count++ == n)
            return std::string(s.substr(0, i));
    }
    return std::string(s);
}

bool rate_is_zero(double rate) {
    return std::fabs(rate) < 1e-9;
}

}  // namespace

Result<std::string> new_message_id() {
    std::array<std::byte, 16> b{};
    if (auto r = platform::random_bytes(b); !r) return fail("random source: " + r.error());
    // These two lines set the version and variant bits. The hyphens below split the 16 bytes into
    // groups of 4, 2, 2, 2 and 6.
    b[6] = (b[6] & std::byte{0x0F}) | std::byte{0x40};  // version 4
    b[8] = (b[8] & std::byte{0x3F}) | std::byte{0x80};  // RFC 4122 variant
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        json::append_hex(out, std::to_integer<std::uint8_t>(b[i]));
    }
    return out;
}

Result<nlohmann::json> furs_request_header() {
    auto id = new_message_id();
    if (!id) return fail(id.error());
    nlohmann::json h = nlohmann::json::object();
    h["DateTime"] = local_time_text(std::time(nullptr), "%Y-%m-%dT%H:%M:%S");
    h["MessageID"] = *id;
    return h;
}

std::string request_text(const nlohmann::json& request) {
    std::string out;
    json::write_value(out, request);
    return out;
}

nlohmann::json fiscal_money(std::int64_t cents) {
    // 1234 cents give 12.34.
    return static_cast<double>(cents) / 100.0;
}

std::string fiscal_date_time(std::string_view stored, std::time_t fallback) {
    const std::string text(trim_white_space(stored));
    std::tm tm{};
    // The whole trimmed text must match. Trailing characters or an unreadable field fall back to
    // `fallback` in local time.
    const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    if (!end || *end != '\0') return local_time_text(fallback, "%Y-%m-%dT%H:%M:%S");
    std::array<char, 32> buf{};
    const std::size_t n = std::strftime(buf.data(), buf.size(), "%Y-%m-%dT%H:%M:%S", &tm);
    return std::string(buf.data(), n);
}

Result<nlohmann::json> invoice_request_json(const db::Sale& sale, std::uint32_t tax_number,
                                            std::span<const VatRecapLine> recap,
                                            bool subsequent_submit, nlohmann::json header) {
    if (!sale.fiscal) return fail("sale has no fiscal data");
    const db::SaleFiscal& f = *sale.fiscal;

    nlohmann::json vat = nlohmann::json::array();
    std::int64_t exempt = 0;
    for (const VatRecapLine& line : recap) {
        // Zero-rate lines add only their base to the exempt sum. The others become VAT entries
        // with the rate rounded to two decimals.
        if (rate_is_zero(line.rate)) {
            exempt = sat_add(exempt, line.base);
            continue;
        }
        nlohmann::json v = nlohmann::json::object();
        v["TaxAmount"] = fiscal_money(line.vat);
        v["TaxRate"] = std::round(line.rate * 100.0) / 100.0;
        v["TaxableAmount"] = fiscal_money(line.base);
        vat.push_back(std::move(v));
    }
    nlohmann::json taxes = nlohmann::json::object();
    if (!vat.empty()) taxes["VAT"] = std::move(vat);
    if (exempt != 0) taxes["ExemptVATTaxableAmount"] = fiscal_money(exempt);
    // Only when there are no VAT lines and the exempt sum is 0 is the whole total reported as
    // non-taxable.
    if (taxes.empty()) taxes["NontaxableAmount"] = fiscal_money(sale.total);

    nlohmann::json inv = nlohmann::json::object();
    if (sale.customer && sale.customer->vat_number) {
        const std::string_view vat_no = trim_white_space(*sale.customer->vat_number);
        // Trimmed and cut to 20 characters; an empty or missing number leaves the member out.
        if (!vat_no.empty()) inv["CustomerVATNumber"] = first_chars(vat_no, 20);
    }
    inv["InvoiceAmount"] = fiscal_money(sale.total);
    inv["InvoiceIdentifier"] = {{"BusinessPremiseID", f.premise},
                                {"ElectronicDeviceID", f.device},
                                {"InvoiceNumber", std::to_string(f.number)}};
    inv["IssueDateTime"] = fiscal_date_time(sale.created_at, std::time(nullptr));
    inv["NumberingStructure"] = "B";
    // The operator tax number is sent only when the stored text holds exactly 8 digits.
    if (sale.seller_tax)
        if (auto op = parse_tax_number(*sale.seller_tax)) inv["OperatorTaxNumber"] = *op;
    inv["PaymentAmount"] = fiscal_money(sale.total);
    inv["ProtectedID"] = f.zoi;
    inv["SubsequentSubmit"] = subsequent_submit;
    inv["TaxNumber"] = tax_number;
    inv["TaxesPerSeller"] = nlohmann::json::array({std::move(taxes)});

    nlohmann::json body = nlohmann::json::object();
    body["InvoiceRequest"] = {{"Header", std::move(header)}, {"Invoice", std::move(inv)}};
    return body;
}

}  // namespace kestrova::fiscal
