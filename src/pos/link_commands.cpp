/*
 * Two connect-screen commands read Core's Links: connect_info builds the links from the server
 * URL, status and work token, and connect_new_token makes fresh ones and queues a toast announcing
 * the new work link. Both fail with the same message while status or token is missing.
 */
#include "pos/link_commands.h"

#include <string>

#include "core/refresh.h"
#include "i18n/i18n.h"
#include "json/record.h"
#include "server/connect.h"

namespace kestrova {

namespace {

Result<std::string> connect_info_command(Locked& c) {
    const Links& links = c.core.links;
    if (!links.server_status || !links.work_token)
        return fail(std::string("The LAN server is not set up"));
    return json::to_json(
        server::connect_info(links.server_url, *links.server_status, *links.work_token));
}

Result<std::string> connect_new_token_command(Locked& c) {
    const Links& links = c.core.links;
    if (!links.server_status || !links.work_token)
        return fail(std::string("The LAN server is not set up"));
    auto info =
        server::connect_new_token(links.server_url, *links.server_status, *links.work_token);
    // Queued in the registration with true, so the page picks the toast up on its refresh.
    queue_toast(c.core, std::string(tr(server::kNewWorkLinkMessage)), true);
    return json::to_json(info);
}

}  // namespace

void add_link_commands(CommandTable& t) {
    t.add(locked("connect_info", false, connect_info_command));
    t.add(locked("connect_new_token", true, connect_new_token_command));
}

}  // namespace kestrova
