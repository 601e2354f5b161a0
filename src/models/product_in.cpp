/*
 * Reads the product dialog's record, either from a bare JSON value or from a command's named
 * argument, with that command's error text.
 */
#include "models/product_in.h"

#include "models/command_args.h"

namespace kestrova {

Result<ProductIn> deserialize_product_in(const json::Json& value) {
    return json::read_value<ProductIn>(value);
}

Result<ProductIn> deserialize_product_in(std::string_view command, std::string_view key,
                                         const json::Json& args) {
    return read_arg<ProductIn>(command, key, args);
}

}  // namespace kestrova
