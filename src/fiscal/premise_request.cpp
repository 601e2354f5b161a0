/*
 * Builds the business premise request as a JSON tree from the fiscal settings. Each text field is
 * trimmed, and the first field that is missing or malformed is refused with an English message. A
 * premise of type "real" gets its address and property numbers from real_estate, which reads the
 * numbers with parse_u32_text; any other type is sent as its PremiseType alone. The request header
 * is made last, so a settings error is returned before a message ID is drawn from the random
 * source.
 */
#include "fiscal/premise_request.h"

#include <ctime>
#include <limits>
#include <string>

#include "fiscal/qr_data.h"
#include "fiscal/requests.h"
#include "fiscal/zoi.h"
#include "i18n/white_space.h"

namespace kestrova::fiscal {

namespace {

std::string trimmed(std::string_view s) {
    return std::string(trim_white_space(s));
}

// {"BPIdentifier": {"RealEstateBP": …}} of a building, or the first field that is missing or
// malformed.
Result<nlohmann::json> real_estate(const FiscalSettings& s) {
    // All address members are filled before any is checked. The checks below read the trimmed
    // values back by name, and since every checked member is already set, operator[] never adds
    // one.
    nlohmann::json address = nlohmann::json::object();
    address["Street"] = trimmed(s.street);
    address["HouseNumber"] = trimmed(s.house_number);
    if (const std::string add = trimmed(s.house_number_add); !add.empty())
        address["HouseNumberAdditional"] = add;
    address["Community"] = trimmed(s.community);
    address["City"] = trimmed(s.city);
    address["PostalCode"] = trimmed(s.postal_code);

    // The service's member names, so the shop sees which one it refused.
    for (const char* member : {"Street", "HouseNumber", "Community", "City"})
        if (address[member].get_ref<const std::string&>().empty())
            return fail(std::string(member) + " is required");
    // Only the byte length of the trimmed text is tested here: "1000" passes, "100" fails.
    if (address["PostalCode"].get_ref<const std::string&>().size() != 4)
        return fail("Postal code must have 4 digits");

    struct Number {
        const std::string* text;
        const char* label;
        const char* member;
    };
    // Each number is trimmed and parsed in this order, so " 123 " gives 123, while "12a" fails as
    // "Cadastral number must be a number: invalid digit found in string".
    const Number numbers[] = {
        {&s.cadastral_number, "Cadastral number", "CadastralNumber"},
        {&s.building_number, "Building number", "BuildingNumber"},
        {&s.building_section, "Building section number", "BuildingSectionNumber"},
    };
    nlohmann::json property = nlohmann::json::object();
    for (const Number& n : numbers) {
        auto v = parse_u32_text(trim_white_space(*n.text));
        if (!v) return fail(std::string(n.label) + " must be a number: " + v.error());
        property[n.member] = *v;
    }
    nlohmann::json bp = nlohmann::json::object();
    bp["PropertyID"] = std::move(property);
    bp["Address"] = std::move(address);
    return nlohmann::json{{"RealEstateBP", std::move(bp)}};
}

}  // namespace

Result<std::uint32_t> parse_u32_text(std::string_view text) {
    if (text.empty()) return fail("cannot parse integer from empty string");
    if (text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return fail("invalid digit found in string");
    // The sum is kept in 64 bits and tested after every digit, so it reaches at most
    // 4294967295*10+9 and never wraps; "4294967296" fails on its last digit.
    std::uint64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return fail("invalid digit found in string");
        value = value * 10 + static_cast<std::uint64_t>(ch - '0');
        if (value > std::numeric_limits<std::uint32_t>::max())
            return fail("number too large to fit in target type");
    }
    return static_cast<std::uint32_t>(value);
}

Result<nlohmann::json> build_business_premise_request(const FiscalSettings& s,
                                                      std::uint32_t tax_number, bool closing) {
    nlohmann::json identifier;
    if (s.premise_type == "real") {
        auto r = real_estate(s);
        if (!r) return fail(r.error());
        identifier = std::move(*r);
    } else {
        identifier = nlohmann::json{{"PremiseType", s.premise_type}};
    }

    nlohmann::json supplier = nlohmann::json::object();
    // An 8-digit supplier tax number wins over a foreign name; the foreign name is read only when
    // the tax text does not give exactly 8 digits.
    if (const auto tax = parse_tax_number(s.software_supplier_tax)) {
        supplier["TaxNumber"] = *tax;
    } else if (const std::string foreign = trimmed(s.software_supplier_foreign); !foreign.empty()) {
        supplier["NameForeign"] = foreign;
    } else {
        return fail("Software supplier tax number (or foreign name) is required");
    }

    nlohmann::json premise = nlohmann::json::object();
    premise["TaxNumber"] = tax_number;
    premise["BusinessPremiseID"] = trimmed(s.premise_id);
    premise["BPIdentifier"] = std::move(identifier);
    premise["ValidityDate"] = local_time_text(std::time(nullptr), "%Y-%m-%d");
    premise["SoftwareSupplier"] = nlohmann::json::array({std::move(supplier)});
    if (closing) premise["ClosingTag"] = "Z";
    if (const std::string notes = trimmed(s.special_notes); !notes.empty())
        premise["SpecialNotes"] = notes;

    auto header = furs_request_header();
    if (!header) return fail(header.error());
    nlohmann::json request = nlohmann::json::object();
    request["Header"] = std::move(*header);
    request["BusinessPremise"] = std::move(premise);
    return nlohmann::json{{"BusinessPremiseRequest", std::move(request)}};
}

}  // namespace kestrova::fiscal
