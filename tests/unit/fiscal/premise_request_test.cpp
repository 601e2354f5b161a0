// The business premise request: its exact layout on the wire for a building and a movable
// premise, and the field checks in their order.
#include "fiscal/premise_request.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "fiscal/requests.h"
#include "fiscal/zoi.h"

namespace kestrova::fiscal {
namespace {

// A building premise whose fields carry padding, a sign and spaces, so the tests can show what is
// trimmed or parsed: " +123 " becomes 123 and "SI 1234 5678" becomes 12345678.
FiscalSettings building() {
    FiscalSettings s;
    s.premise_id = " PP1 ";
    s.premise_type = "real";
    s.cadastral_number = " +123 ";
    s.building_number = "45";
    s.building_section = "6";
    s.street = " Glavna ulica ";
    s.house_number = "12";
    s.house_number_add = "a";
    s.community = "Ljubljana";
    s.city = "Ljubljana";
    s.postal_code = " 1000 ";
    s.software_supplier_tax = "SI 1234 5678";
    s.software_supplier_foreign = "Foreign Ltd";
    s.special_notes = " note ";
    return s;
}

// ValidityDate is expected to be the local date on which the request is built.
std::string today() {
    return local_time_text(std::time(nullptr), "%Y-%m-%d");
}

// The request's text with the header replaced by a fixed one, so the rest compares exactly.
std::string without_header(nlohmann::json r) {
    // r is a copy, so the caller's request stays as built.
    auto& header = r["BusinessPremiseRequest"]["Header"];
    // DateTime is a local timestamp to the second with no zone or fraction, and MessageID has 36
    // characters.
    EXPECT_TRUE(std::regex_match(header["DateTime"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
    EXPECT_EQ(header["MessageID"].get<std::string>().size(), 36u);
    // With a fixed header the rest of the text is deterministic apart from the date, which the
    // tests fill in from today().
    header = "H";
    return request_text(r);
}

TEST(PremiseRequest, BuildingGoesOutSortedWithTrimmedFieldsAndTheSuppliersTaxNumber) {
    // false means no closing; 87654321 becomes the premise's TaxNumber.
    auto r = build_business_premise_request(building(), 87654321, false);
    ASSERT_TRUE(r) << r.error();
    // The expected text has keys sorted at every level, no spaces, trimmed strings, and numbers
    // rather than strings for the property IDs and tax numbers.
    EXPECT_EQ(without_header(*r),
              R"({"BusinessPremiseRequest":{"BusinessPremise":{"BPIdentifier":{"RealEstateBP":)"
              R"({"Address":{"City":"Ljubljana","Community":"Ljubljana","HouseNumber":"12",)"
              R"("HouseNumberAdditional":"a","PostalCode":"1000","Street":"Glavna ulica"},)"
              R"("PropertyID":{"BuildingNumber":45,"BuildingSectionNumber":6,)"
              R"("CadastralNumber":123}}},"BusinessPremiseID":"PP1",)"
              R"("SoftwareSupplier":[{"TaxNumber":12345678}],"SpecialNotes":"note",)"
              R"("TaxNumber":87654321,"ValidityDate":")" +
                  today() + R"("},"Header":"H"}})");
}

TEST(PremiseRequest, MovablePremiseIgnoresTheAddressAndClosingAddsTheTag) {
    FiscalSettings s = building();
    s.premise_type = " A";  // sent as stored
    // These values would fail the building checks; passing shows a movable premise skips the
    // address and property fields.
    s.street = "";
    s.postal_code = "1";
    s.cadastral_number = "-1";
    // A whitespace-only addition and notes are left out.
    s.house_number_add = "   ";
    s.special_notes = " \t";
    s.software_supplier_tax = "1234567";  // not 8 digits: the foreign name is used
    s.software_supplier_foreign = " Foreign Ltd ";
    // Closing is requested, so ClosingTag "Z" is added.
    auto r = build_business_premise_request(s, 1, true);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(without_header(*r),
              R"({"BusinessPremiseRequest":{"BusinessPremise":{"BPIdentifier":)"
              R"({"PremiseType":" A"},"BusinessPremiseID":"PP1","ClosingTag":"Z",)"
              R"("SoftwareSupplier":[{"NameForeign":"Foreign Ltd"}],"TaxNumber":1,)"
              R"("ValidityDate":")" +
                  today() + R"("},"Header":"H"}})");

    // A capital R is not a building, and a blank addition and notes stay out of a building.
    s = building();
    // Only exact lower-case "real" selects a building; anything else goes out as a PremiseType.
    s.premise_type = "Real";
    auto other = build_business_premise_request(s, 1, false);
    ASSERT_TRUE(other);
    EXPECT_EQ((*other)["BusinessPremiseRequest"]["BusinessPremise"]["BPIdentifier"],
              nlohmann::json({{"PremiseType", "Real"}}));
    s = building();
    s.house_number_add = " ";
    s.special_notes = "";
    // Blank optional fields are omitted rather than sent empty, and a request that does not close
    // has no ClosingTag.
    auto plain = build_business_premise_request(s, 1, false);
    ASSERT_TRUE(plain);
    const auto& premise = (*plain)["BusinessPremiseRequest"]["BusinessPremise"];
    EXPECT_FALSE(
        premise["BPIdentifier"]["RealEstateBP"]["Address"].contains("HouseNumberAdditional"));
    EXPECT_FALSE(premise.contains("SpecialNotes"));
    EXPECT_FALSE(premise.contains("ClosingTag"));
}

TEST(PremiseRequest, FieldChecksFailInOrderWithTheirMessages) {
    struct Case {
        void (*change)(FiscalSettings&);
        const char* error;
    };
    // Each case changes a fresh building(); where two fields are broken, the message names the one
    // checked first, giving the order street, house number, community, city, postal code,
    // cadastral, building, section, supplier.
    const Case cases[] = {
        {[](FiscalSettings& s) {
             // Street and city are both blank; street is reported, so it is checked first.
             s.street = " ";
             s.city = "";
         },
         "Street is required"},
        {[](FiscalSettings& s) { s.house_number = ""; }, "HouseNumber is required"},
        {[](FiscalSettings& s) { s.community = "\xc2\xa0"; }, "Community is required"},
        {[](FiscalSettings& s) {
             // City is reported over the postal code, so it is checked earlier.
             s.city = "";
             s.postal_code = "";
         },
         "City is required"},
        {[](FiscalSettings& s) { s.postal_code = "100"; }, "Postal code must have 4 digits"},
        {[](FiscalSettings& s) { s.postal_code = "10000"; }, "Postal code must have 4 digits"},
        {[](FiscalSettings& s) {
             // This postal code gets past its check, so the reported error is the cadastral
             // number's.
             s.postal_code = "SI10";
             s.cadastral_number = "";
         },
         "Cadastral number must be a number: cannot parse integer from empty string"},
        {[](FiscalSettings& s) { s.cadastral_number = "-1"; },
         "Cadastral number must be a number: invalid digit found in string"},
        {[](FiscalSettings& s) { s.building_number = "1 2"; },
         "Building number must be a number: invalid digit found in string"},
        {[](FiscalSettings& s) { s.building_section = "4294967296"; },
         "Building section number must be a number: number too large to fit in target type"},
        {[](FiscalSettings& s) {
             // A whitespace-only foreign name does not replace the missing tax number.
             s.software_supplier_tax = "";
             s.software_supplier_foreign = " ";
         },
         "Software supplier tax number (or foreign name) is required"},
    };
    // Number errors carry the parser's message after the field name; "4294967296" is 2^32, one
    // past the u32 range, hence the overflow text for the section.
    for (const Case& c : cases) {
        FiscalSettings s = building();
        c.change(s);
        auto r = build_business_premise_request(s, 1, false);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error(), c.error);
    }
    // A movable premise fails only on the supplier.
    FiscalSettings s = building();
    // Type "B" is movable, so the blank street is not checked, while an unparseable supplier tax
    // with no foreign name still fails.
    s.premise_type = "B";
    s.street = "";
    s.software_supplier_tax = "x";
    s.software_supplier_foreign = "";
    auto r = build_business_premise_request(s, 1, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Software supplier tax number (or foreign name) is required");
}

TEST(PremiseRequest, UnsignedNumbersReadLikeTheServiceExpects) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
        const char* error;
    };
    // Only ASCII digits are read, with one optional leading '+'; leading zeros are allowed and the
    // range is 0 to 4294967295.
    const Case cases[] = {
        {"0", 0u, ""},
        {"+123", 123u, ""},
        {"007", 7u, ""},
        {"4294967295", 4294967295u, ""},
        {"4294967296", std::nullopt, "number too large to fit in target type"},
        {"99999999999x", std::nullopt, "number too large to fit in target type"},
        {"", std::nullopt, "cannot parse integer from empty string"},
        {"+", std::nullopt, "invalid digit found in string"},
        {"++1", std::nullopt, "invalid digit found in string"},
        {"-0", std::nullopt, "invalid digit found in string"},
        {"1,5", std::nullopt, "invalid digit found in string"},
        {"\xd9\xa3", std::nullopt, "invalid digit found in string"},  // Arabic-Indic three
    };
    // Overflow is found while digits are still being read, so "99999999999x" reports too large
    // before reaching the x; "-0" fails because a minus sign is never accepted.
    for (const Case& c : cases) {
        auto r = parse_u32_text(c.text);
        if (c.value) {
            ASSERT_TRUE(r) << c.text;
            EXPECT_EQ(*r, *c.value);
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
}

}  // namespace
}  // namespace kestrova::fiscal
