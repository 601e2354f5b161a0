#pragma once
// The query string of the work routes, and the request checks that come before the token.
#include <string>
#include <string_view>

#include "json/result.h"

namespace kestrova::server {

struct WorkQuery {
    std::string t;  // the access token; "" when absent
    std::string q;  // the product search text; "" when absent
};

// Decodes an application/x-www-form-urlencoded query ("+" is a space, %XX escapes, invalid
// UTF-8 becomes U+FFFD). Other keys are ignored; "t" or "q" given twice is refused with
// "Failed to deserialize query string: duplicate field `t`".
Result<WorkQuery> extract_work_query(std::string_view query);

// One form-urlencoded component decoded; an escape that is not two hex digits stays as it is.
std::string form_decode(std::string_view text);

// application/json or any application/...+json, with or without parameters, in any letter case.
bool is_json_content_type(std::string_view content_type);

}  // namespace kestrova::server
