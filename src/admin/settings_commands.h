#pragma once
// Reading and saving the shop's settings with the VAT classes, and what a save changes in the
// running program.
#include <cstdint>
#include <string>
#include <vector>

#include "core/command_table.h"
#include "db/lookups.h"
#include "models/settings.h"

namespace kestrova {

// The settings screen's data: {settings, vat_classes, env_smtp, data_dir, server_url,
// server_status}. The two stored passwords are sent as the mask, never as they are.
std::string settings_info_json(const Core& core);

// Checks and normalises `settings`, writes the VAT class changes and the settings in one
// transaction and makes the running program use them. Nothing is written when a check fails;
// a storage failure rolls back every change and leaves Core as it was.
Result<void> apply_settings_save(Core& core, const ShellHandle& app, Settings settings,
                                 const std::vector<db::VatClass>& vat_rows,
                                 const std::vector<std::int64_t>& deleted_vat,
                                 std::uint64_t default_index);

// The VAT rate of each cart line from the current VAT class list: the product's class, else the
// default class, else the first listed class, else 0. A line whose product cannot be loaded
// keeps its rate.
std::vector<double> refresh_cart_vat_rates(Core& core);

// The quick-discount text as stored: its valid percentages written plainly, joined by ", ".
std::string normalize_quick_discounts(std::string_view text);

Result<std::string> settings_get_command(Locked& c);
Result<std::string> settings_save_command(Locked& c, Settings settings,
                                          std::vector<db::VatClass> vat_rows,
                                          std::vector<std::int64_t> deleted_vat,
                                          std::uint64_t default_index);

}  // namespace kestrova
