#pragma once
// What the PC's connect screen shows: the server's state, the two LAN links and their QR codes.
// The dispatcher calls these with Core locked (lock order: Core, then the token lock, then the
// status lock, one at a time).
#include <string>
#include <string_view>

#include "json/record.h"
#include "server/shared_value.h"

namespace kestrova::server {

struct ServerInfo {
    bool running = false;     // the status text is exactly "running"
    std::string status;       // the status text ("" when its lock is poisoned)
    std::string work_url;     // "{server_url}work?t={token}"
    std::string display_url;  // server_url
    std::string work_qr;      // qr_svg(work_url)
    std::string display_qr;   // qr_svg(display_url)
};

inline const auto& json_spec(json::Tag<ServerInfo>) {
    static const auto spec = json::record<ServerInfo>(
        "struct ServerInfo", json::required("running", &ServerInfo::running),
        json::required("status", &ServerInfo::status),
        json::required("work_url", &ServerInfo::work_url),
        json::required("display_url", &ServerInfo::display_url),
        json::required("work_qr", &ServerInfo::work_qr),
        json::required("display_qr", &ServerInfo::display_qr));
    return spec;
}

// The success toast the caller queues after connect_new_token (translate it with tr).
inline constexpr std::string_view kNewWorkLinkMessage =
    "New work-screen link created \u2013 old links stop working";

// `server_url` is Core's "http://{address}:{port}/" (always ending in "/").
ServerInfo build_server_info(std::string_view server_url,
                             const SharedValue<std::string>& server_status,
                             const SharedValue<std::string>& work_token);

// The command connect_info: the current information; changes nothing.
ServerInfo connect_info(std::string_view server_url, const SharedValue<std::string>& server_status,
                        const SharedValue<std::string>& work_token);

// The command connect_new_token: replaces the token (unless its lock is poisoned) so that every
// earlier link stops working, and answers the information with the new link. The caller then
// queues kNewWorkLinkMessage as a success toast and refreshes.
ServerInfo connect_new_token(std::string_view server_url,
                             const SharedValue<std::string>& server_status,
                             SharedValue<std::string>& work_token);

// The QR code of a text (level M, smallest version, 2-module margin) as one line of SVG;
// "" when the text does not fit a QR code.
std::string qr_svg(std::string_view text);

}  // namespace kestrova::server
