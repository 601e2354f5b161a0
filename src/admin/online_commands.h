#pragma once
// The page's online commands: update_check, update_skip, update_install, banner_html and
// vies_lookup. The asynchronous ones copy what they need from Core under the lock for a moment
// and run their one request on the blocking pool without it.
#include <string>

#include "admin/online.h"
#include "core/command_table.h"

namespace kestrova {

Result<std::string> update_check_command(const CoreHandle& core, const ShellHandle& app);
Result<std::string> update_skip_command(Locked& c, const std::string& version);
Result<std::string> update_install_command(const CoreHandle& core, const ShellHandle& app,
                                           const std::string& url, const std::string& version);
Result<std::string> banner_html_command(const CoreHandle& core, const ShellHandle& app);
Result<std::string> vies_lookup_command(const CoreHandle& core, const ShellHandle& app,
                                        const std::string& vat,
                                        const std::optional<std::string>& country);

// The time-outs the commands use; tests shorten them so that no test waits for seconds.
online::Timeouts online_timeouts();
void set_online_timeouts(const online::Timeouts& timeouts);

// How long the program stays open after the installer was started.
inline constexpr std::chrono::milliseconds quit_after_installer_delay{800};

}  // namespace kestrova
