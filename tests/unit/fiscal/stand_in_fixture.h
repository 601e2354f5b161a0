#pragma once
// The fiscal stand-in service that CTest starts for the fiscal tests
// (tests/peers/fiscal_service.sh) and the test certificates it trusts: where each of its modes
// listens, and a shop's settings with fiscal verification on against it. Needs
// KESTROVA_FISCAL_CERTS and KESTROVA_FISCAL_SERVICE.
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "models/settings.h"

namespace kestrova::test {

// The port of each of the stand-in's modes ("eor", "s002", ...); not an object when the service
// is not running.
inline nlohmann::json fiscal_stand_in_ports() {
    std::ifstream in(std::filesystem::path(KESTROVA_FISCAL_SERVICE) / "ports.json");
    return nlohmann::json::parse(in, nullptr, false);
}

// Fiscal verification on, with the test shop's certificate and the CA of the stand-in's.
inline void use_test_fiscal_certificate(FiscalSettings& f) {
    const std::filesystem::path certs = KESTROVA_FISCAL_CERTS;
    f.enabled = true;
    f.cert_path = (certs / "shop.p12").string();
    f.cert_password = "secret";
    f.ca_path = (certs / "test-ca.crt").string();
}

}  // namespace kestrova::test
