/*
 * Checks parse_tax_number and the 60-digit string built by fiscal_qr_data. That string is 39
 * decimal digits of the ZOI read as a hexadecimal number, then the tax number padded to 8 digits,
 * then the time as 12 digits from year to second. It ends with a control digit equal to the sum of
 * the first 59 digits mod 10.
 */
#include "fiscal/qr_data.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrova::fiscal {
namespace {

TEST(FiscalQr, ParseTaxNumber) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> want;
    };
    // An optional SI prefix, spaces and dashes are ignored, then exactly 8 digits must remain; the
    // value drops a leading zero.
    const Case cases[] = {
        {"SI12345678", 12345678u}, {"SI 1234 5678", 12345678u}, {"12-345-678", 12345678u},
        {"01234567", 1234567u},    {"1234567", std::nullopt},   {"123456789", std::nullopt},
        {"", std::nullopt},        {"SI", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_tax_number(c.text), c.want) << c.text;
}

TEST(FiscalQr, DigitsInOrderWithControlDigit) {
    const std::string zoi = std::string(31, '0') + "1";
    const std::string qr = fiscal_qr_data(zoi, 12345678, "2024-03-05 14:07:09");
    // Control digit: the ZOI digits sum to 1, the tax number to 36 and the time to 35, so 72 mod
    // 10 gives 2.
    EXPECT_EQ(qr, std::string(38, '0') + "1" + "12345678" + "240305140709" + "2");
}

TEST(FiscalQr, LargestZoiAndPaddedTaxNumber) {
    // 2^128 - 1 has exactly 39 decimal digits; a leading-zero tax number keeps its zero here.
    const std::string qr =
        fiscal_qr_data(" FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF ", 1234567, "1999-12-31 23:59:59");
    // Spaces around the ZOI are ignored, and the year keeps two digits, 1999 giving 99.
    ASSERT_EQ(qr.size(), 60u);
    EXPECT_EQ(qr.substr(0, 39), "340282366920938463463374607431768211455");
    EXPECT_EQ(qr.substr(39, 8), "01234567");
    EXPECT_EQ(qr.substr(47, 12), "991231235959");
    int sum = 0;
    for (std::size_t i = 0; i < 59; ++i) sum += qr[i] - '0';
    EXPECT_EQ(qr[59] - '0', sum % 10);
}

TEST(FiscalQr, MalformedZoiCountsAsZero) {
    // Empty, non-hex and a 33-digit value beyond 128 bits all give 39 zeros.
    for (const char* zoi : {"", "xyz", "12g4", "1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"}) {
        const std::string qr = fiscal_qr_data(zoi, 12345678, "2024-03-05 14:07:09");
        ASSERT_EQ(qr.size(), 60u) << zoi;
        EXPECT_EQ(qr.substr(0, 39), std::string(39, '0')) << zoi;
    }
}

TEST(FiscalQr, MalformedTimeStillGivesSixtyDigits) {
    for (const char* t : {"", "2024-03-05", "2024-13-05 14:07:09", "yesterday"}) {
        const std::string qr = fiscal_qr_data("a", 12345678, t);
        ASSERT_EQ(qr.size(), 60u) << t;
        // Only the shape is fixed for a bad time; which digits it yields is not checked.
        for (char c : qr) EXPECT_TRUE(c >= '0' && c <= '9') << t;
    }
}

}  // namespace
}  // namespace kestrova::fiscal
