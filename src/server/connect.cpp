/*
 * Assembles the connect-screen information from the server URL, the shared status text and the
 * shared work token, and draws each link as an SVG QR code. connect_new_token stores a fresh token
 * first, so the links it returns carry the new one; connect_info only reads.
 */
#include "server/connect.h"

#include <qrencode.h>

#include <memory>

#include "server/token.h"

namespace kestrova::server {

ServerInfo build_server_info(std::string_view server_url,
                             const SharedValue<std::string>& server_status,
                             const SharedValue<std::string>& work_token) {
    ServerInfo info;
    // A poisoned status lock reads as "", which also leaves running false.
    info.status = server_status.read().value_or(std::string());
    std::string token = work_token.read().value_or(std::string());
    info.running = info.status == "running";
    info.work_url = std::string(server_url) + "work?t=" + token;
    info.display_url = std::string(server_url);
    info.work_qr = qr_svg(info.work_url);
    info.display_qr = qr_svg(info.display_url);
    return info;
}

ServerInfo connect_info(std::string_view server_url, const SharedValue<std::string>& server_status,
                        const SharedValue<std::string>& work_token) {
    return build_server_info(server_url, server_status, work_token);
}

ServerInfo connect_new_token(std::string_view server_url,
                             const SharedValue<std::string>& server_status,
                             SharedValue<std::string>& work_token) {
    // The token is replaced before build_server_info reads it, so the work link and its QR code
    // already use the new token.
    work_token.replace(new_access_token());
    return build_server_info(server_url, server_status, work_token);
}

std::string qr_svg(std::string_view text) {
    std::string input(text);
    if (input.find('\0') != std::string::npos) return {};  // the encoder reads a C string
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(input.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code) return {};
    const int w = code->width;
    // The side is the module width plus a 2-module margin on each side, e.g. a 25-module code
    // gives viewBox "0 0 29 29".
    const std::string n = std::to_string(w + 4);
    std::string out;
    out.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(w) * 8 + 256);
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + n + " " + n +
           "\" shape-rendering=\"crispEdges\"><rect width=\"" + n + "\" height=\"" + n +
           "\" fill=\"#fff\"/><path d=\"";
    for (int y = 0; y < w; ++y) {
        for (int x = 0; x < w; ++x) {
            // The low bit of each module byte marks a dark module; each one becomes a 1x1 square,
            // shifted by the margin of 2.
            if (code->data[y * w + x] & 1) {
                out += 'M';
                out += std::to_string(x + 2);
                out += ' ';
                out += std::to_string(y + 2);
                out += "h1v1h-1z";
            }
        }
    }
    out += "\" fill=\"#000\"/></svg>";
    return out;
}

}  // namespace kestrova::server
