#pragma once
// Cart commands from the phone work screen, and the channel that carries them from the LAN
// server to the point-of-sale worker.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/record.h"

namespace kestrova::server {

namespace remote {
struct Add {
    std::int64_t product_id = 0;
    bool operator==(const Add&) const = default;
};
struct Inc {
    std::int64_t product_id = 0;
    bool operator==(const Inc&) const = default;
};
struct Dec {
    std::int64_t product_id = 0;
    bool operator==(const Dec&) const = default;
};
struct Remove {
    std::int64_t product_id = 0;
    bool operator==(const Remove&) const = default;
};
struct Clear {
    bool operator==(const Clear&) const = default;
};
struct Scan {
    std::string code;
    bool operator==(const Scan&) const = default;
};
struct Pay {
    bool operator==(const Pay&) const = default;
};

// The members of each variant, read by the record rules (object or positional form).
inline const auto& json_spec(json::Tag<Add>) {
    static const auto spec = json::record<Add>("struct variant RemoteCmd::Add",
                                               json::required("product_id", &Add::product_id));
    return spec;
}
inline const auto& json_spec(json::Tag<Inc>) {
    static const auto spec = json::record<Inc>("struct variant RemoteCmd::Inc",
                                               json::required("product_id", &Inc::product_id));
    return spec;
}
inline const auto& json_spec(json::Tag<Dec>) {
    static const auto spec = json::record<Dec>("struct variant RemoteCmd::Dec",
                                               json::required("product_id", &Dec::product_id));
    return spec;
}
inline const auto& json_spec(json::Tag<Remove>) {
    static const auto spec = json::record<Remove>(
        "struct variant RemoteCmd::Remove", json::required("product_id", &Remove::product_id));
    return spec;
}
inline const auto& json_spec(json::Tag<Clear>) {
    static const auto spec = json::record<Clear>("struct variant RemoteCmd::Clear");
    return spec;
}
inline const auto& json_spec(json::Tag<Scan>) {
    static const auto spec =
        json::record<Scan>("struct variant RemoteCmd::Scan", json::required("code", &Scan::code));
    return spec;
}
inline const auto& json_spec(json::Tag<Pay>) {
    static const auto spec = json::record<Pay>("struct variant RemoteCmd::Pay");
    return spec;
}
}  // namespace remote

// Tagged by "type" in JSON: add, inc, dec, remove, clear, scan, pay (this order).
using RemoteCmd = std::variant<remote::Add, remote::Inc, remote::Dec, remote::Remove, remote::Clear,
                               remote::Scan, remote::Pay>;

// The tag of a command ("add", ..., "pay").
std::string_view remote_cmd_tag(const RemoteCmd& cmd);
// The body the work screen sends for a command, e.g. {"type":"dec","product_id":42}.
std::string remote_cmd_json(const RemoteCmd& cmd);

// Why a body was refused: not JSON at all (answered 400), or JSON that is no command (422).
struct RemoteCmdError {
    enum Kind { malformed, not_a_command } kind;
    std::string text;
};

// Reads the first JSON value of a request body as a command; whatever follows it is ignored.
// Every explanation ends with " at line L column C", where reading stood.
std::variant<RemoteCmd, RemoteCmdError> deserialize_remote_cmd(std::string_view body);

// An unbounded FIFO with one receiving side. The receiver sees the channel closed once every
// sender is gone (or closed); a send fails once the receiver is gone (or closed).
class RemoteChannel;
class RemoteReceiver;

class RemoteSender {
public:
    RemoteSender() = default;
    // False when the receiving side is gone; the command is then dropped.
    bool send(RemoteCmd cmd) const;
    // Ends this sender (and its copies) at once instead of at the last destruction.
    void close() const;
    explicit operator bool() const { return life_ != nullptr; }

private:
    friend std::pair<RemoteSender, RemoteReceiver> make_remote_channel();
    struct Life;
    std::shared_ptr<Life> life_;  // copies share one life; the last one closes the sending side
};

class RemoteReceiver {
public:
    RemoteReceiver() = default;
    // Blocks until a command arrives; nothing once the channel is closed and drained.
    std::optional<RemoteCmd> receive() const;
    // A waiting command, without blocking.
    std::optional<RemoteCmd> try_receive() const;
    // Ends the receiving side: later sends fail.
    void close() const;
    explicit operator bool() const { return life_ != nullptr; }

private:
    friend std::pair<RemoteSender, RemoteReceiver> make_remote_channel();
    struct Life;
    std::shared_ptr<Life> life_;
};

std::pair<RemoteSender, RemoteReceiver> make_remote_channel();

}  // namespace kestrova::server
