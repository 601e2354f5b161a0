#pragma once
// Fiscal verification's work on a sale that needs Core: the fiscal data of a new sale, and the
// invoice request of a stored one.
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/core.h"
#include "fiscal/client.h"
#include "json/result.h"
#include "models/fiscal_data.h"

namespace kestrova {

// Premise and device from the settings, the next running number, the issue time (now) and the
// ZOI over the sale's key facts and `total` (cents). Nothing is written anywhere. The caller
// holds the Core lock until the sale is stored, so no two sales get one number.
Result<FiscalData> prepare_fiscal_data(Core& core, std::int64_t total);

// The request built for a send, with the client it is to be signed and sent with.
struct InvoiceRequest {
    std::shared_ptr<FiscalClient> client;
    nlohmann::json request;
    // The fiscal number the request carries, with its premise and device.
    std::string premise;
    std::string device;
    std::int64_t number = 0;
};

// The invoice registration request of stored sale `sale_id` with a fresh header; the caller
// holds the Core lock.
Result<InvoiceRequest> build_invoice_request(Core& core, std::int64_t sale_id,
                                             bool subsequent_submit);

}  // namespace kestrova
