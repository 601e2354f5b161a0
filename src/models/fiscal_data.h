#pragma once
// The fiscal fields of a new sale, made before it is stored and written with it.
#include <cstdint>
#include <string>

namespace kestrova {

struct FiscalData {
    std::string premise_id;   // business premise ID, as set
    std::string device_id;    // electronic device ID, as set
    std::string zoi;          // protective mark: 32 lower-case hex characters
    std::string issue_time;   // local "%Y-%m-%d %H:%M:%S"; the sale's created_at
    std::int64_t number = 0;  // running number of this premise and device
    bool production = false;  // the environment whose numbers it counts on

    bool operator==(const FiscalData&) const = default;
};

}  // namespace kestrova
