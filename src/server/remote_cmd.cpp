#include "server/remote_cmd.h"

#include <array>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/reader.h"
#include "json/writer.h"

namespace kestrova::server {

namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 7> kTags = {"add", "inc", "dec", "remove", "clear", "scan", "pay"};
constexpr std::size_t kMaxDepth = 127;  // deeper nesting is not JSON we read

// Reads the first value of a body event by event, so that the first refusal met (a bad or
// repeated tag, a syntax error) is the one reported, as in a streaming reader.
class CmdReader : public nlohmann::json_sax<Json> {
public:
    std::optional<RemoteCmdError> error;
    int tag = -1;                                     // index into kTags
    std::vector<std::pair<std::string, Json>> aside;  // the other members, in arrival order
    bool done = false;
    bool array_form = false;

    bool null() override { return scalar(Json(nullptr)); }
    bool boolean(bool v) override { return scalar(Json(v)); }
    bool number_integer(number_integer_t v) override { return scalar(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(Json(v)); }
    bool string(string_t& v) override { return scalar(Json(std::move(v))); }
    bool binary(binary_t&) override { return scalar(Json(nullptr)); }

    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override {
        if (depth_ != 1) return true;
        if (k == "type") {
            if (tag >= 0) return refuse("duplicate field `type`");
            expecting_tag_ = true;
        } else {
            expecting_tag_ = false;
            key_ = std::move(k);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        std::string text = e.what();
        // nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
        if (auto p = text.find("] "); p != std::string::npos && text.starts_with("[json.exception"))
            text.erase(0, p + 2);
        error = RemoteCmdError{RemoteCmdError::malformed, std::move(text)};
        return false;
    }

private:
    std::size_t depth_ = 0;
    bool expecting_tag_ = false;
    std::size_t index_ = 0;  // elements seen at the top of an array
    std::string key_;

    bool refuse(std::string text) {
        error = RemoteCmdError{RemoteCmdError::not_a_command, std::move(text)};
        return false;
    }

    bool open(bool array) {
        if (depth_ == 0) {
            array_form = array;
        } else if (depth_ == 1) {
            if (!member(array ? Json::array() : Json::object())) return false;
        }
        if (++depth_ > kMaxDepth) {
            error = RemoteCmdError{RemoteCmdError::malformed, "recursion limit exceeded"};
            return false;
        }
        return true;
    }

    bool close() {
        if (--depth_ == 0) {
            done = true;
            if (tag < 0) return refuse("missing field `type`");
        }
        return true;
    }

    bool scalar(Json v) {
        if (depth_ == 0) {
            done = true;
            return refuse(json::invalid_type(v, "internally tagged enum RemoteCmd"));
        }
        if (depth_ == 1) return member(std::move(v));
        return true;
    }

    // A value directly inside the outermost object or array.
    bool member(Json v) {
        bool is_tag = array_form ? index_++ == 0 : std::exchange(expecting_tag_, false);
        if (!is_tag) {
            aside.emplace_back(array_form ? std::string() : std::move(key_), std::move(v));
            return true;
        }
        if (!v.is_string()) return refuse(json::invalid_type(v, "variant identifier"));
        const std::string& name = v.get_ref<const std::string&>();
        for (std::size_t i = 0; i < kTags.size(); ++i) {
            if (name == kTags[i]) {
                tag = static_cast<int>(i);
                return true;
            }
        }
        std::string text = "unknown variant `" + name + "`, expected one of ";
        for (std::size_t i = 0; i < kTags.size(); ++i) {
            if (i) text += ", ";
            text += "`" + std::string(kTags[i]) + "`";
        }
        return refuse(std::move(text));
    }
};

std::string variant_name(int tag) {
    static constexpr std::array<std::string_view, 7> names = {"Add", "Inc", "Dec", "Remove", "Clear", "Scan", "Pay"};
    return "struct variant RemoteCmd::" + std::string(names[static_cast<std::size_t>(tag)]) + " with 1 element";
}

// The one member of a variant, from the members put aside: by name in the object form, by
// position in the array form.
template <class T>
Result<T> variant_member(const CmdReader& r, bool array_form, std::string_view name,
                         Result<T> (*read)(const Json&)) {
    if (array_form) {
        if (r.aside.empty()) return fail("invalid length 0, expected " + variant_name(r.tag));
        if (r.aside.size() > 1)
            return fail("invalid length " + std::to_string(r.aside.size()) + ", expected fewer elements in array");
        return read(r.aside.front().second);
    }
    std::optional<T> value;
    for (const auto& [key, v] : r.aside) {
        if (key != name) continue;
        if (value) return fail("duplicate field `" + std::string(name) + "`");
        auto got = read(v);
        if (!got) return fail(got.error());
        value = std::move(*got);
    }
    if (!value) return fail("missing field `" + std::string(name) + "`");
    return std::move(*value);
}

}  // namespace

std::variant<RemoteCmd, RemoteCmdError> deserialize_remote_cmd(std::string_view body) {
    CmdReader r;
    Json::sax_parse(body.begin(), body.end(), &r, nlohmann::detail::input_format_t::json, /*strict=*/false);
    if (r.error) return *r.error;
    if (!r.done || r.tag < 0) return RemoteCmdError{RemoteCmdError::malformed, "EOF while parsing a value"};
    const bool array_form = r.array_form;

    auto id = [&]() { return variant_member<std::int64_t>(r, array_form, "product_id", json::read_i64); };
    auto refused = [](std::string text) { return RemoteCmdError{RemoteCmdError::not_a_command, std::move(text)}; };
    switch (r.tag) {
        case 0: case 1: case 2: case 3: {
            auto v = id();
            if (!v) return refused(v.error());
            if (r.tag == 0) return RemoteCmd(remote::Add{*v});
            if (r.tag == 1) return RemoteCmd(remote::Inc{*v});
            if (r.tag == 2) return RemoteCmd(remote::Dec{*v});
            return RemoteCmd(remote::Remove{*v});
        }
        case 5: {
            auto v = variant_member<std::string>(r, array_form, "code", json::read_text);
            if (!v) return refused(v.error());
            return RemoteCmd(remote::Scan{std::move(*v)});
        }
        default:
            if (array_form && !r.aside.empty())
                return refused("invalid length " + std::to_string(r.aside.size()) +
                               ", expected fewer elements in array");
            return r.tag == 4 ? RemoteCmd(remote::Clear{}) : RemoteCmd(remote::Pay{});
    }
}

std::string_view remote_cmd_tag(const RemoteCmd& cmd) { return kTags[cmd.index()]; }

std::string remote_cmd_json(const RemoteCmd& cmd) {
    json::JsonOut o;
    o.begin_object();
    o.key("type");
    o.value(remote_cmd_tag(cmd));
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (requires { c.product_id; }) {
                o.key("product_id");
                o.value(c.product_id);
            } else if constexpr (std::is_same_v<C, remote::Scan>) {
                o.key("code");
                o.value(c.code);
            }
        },
        cmd);
    o.end_object();
    return std::move(o.out);
}

// ---- the channel ----

class RemoteChannel {
public:
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<RemoteCmd> queue;
    bool senders_gone = false;
    bool receiver_gone = false;

    bool push(RemoteCmd cmd) {
        {
            std::lock_guard lock(mutex);
            if (receiver_gone) return false;
            queue.push_back(std::move(cmd));
        }
        ready.notify_one();
        return true;
    }
    void close_sending() {
        {
            std::lock_guard lock(mutex);
            senders_gone = true;
        }
        ready.notify_all();
    }
    void close_receiving() {
        std::lock_guard lock(mutex);
        receiver_gone = true;
        queue.clear();
    }
};

struct RemoteSender::Life {
    std::shared_ptr<RemoteChannel> channel;
    ~Life() {
        if (channel) channel->close_sending();
    }
};

struct RemoteReceiver::Life {
    std::shared_ptr<RemoteChannel> channel;
    ~Life() {
        if (channel) channel->close_receiving();
    }
};

bool RemoteSender::send(RemoteCmd cmd) const {
    if (!life_) return false;
    {
        std::lock_guard lock(life_->channel->mutex);
        if (life_->channel->senders_gone) return false;
    }
    return life_->channel->push(std::move(cmd));
}

void RemoteSender::close() const {
    if (life_) life_->channel->close_sending();
}

std::optional<RemoteCmd> RemoteReceiver::receive() const {
    if (!life_) return std::nullopt;
    RemoteChannel& ch = *life_->channel;
    std::unique_lock lock(ch.mutex);
    ch.ready.wait(lock, [&] { return !ch.queue.empty() || ch.senders_gone || ch.receiver_gone; });
    if (ch.queue.empty()) return std::nullopt;
    RemoteCmd cmd = std::move(ch.queue.front());
    ch.queue.pop_front();
    return cmd;
}

std::optional<RemoteCmd> RemoteReceiver::try_receive() const {
    if (!life_) return std::nullopt;
    RemoteChannel& ch = *life_->channel;
    std::lock_guard lock(ch.mutex);
    if (ch.queue.empty()) return std::nullopt;
    RemoteCmd cmd = std::move(ch.queue.front());
    ch.queue.pop_front();
    return cmd;
}

void RemoteReceiver::close() const {
    if (!life_) return;
    life_->channel->close_receiving();
    life_->channel->ready.notify_all();
}

std::pair<RemoteSender, RemoteReceiver> make_remote_channel() {
    auto channel = std::make_shared<RemoteChannel>();
    RemoteSender tx;
    tx.life_ = std::make_shared<RemoteSender::Life>();
    tx.life_->channel = channel;
    RemoteReceiver rx;
    rx.life_ = std::make_shared<RemoteReceiver::Life>();
    rx.life_->channel = std::move(channel);
    return {std::move(tx), std::move(rx)};
}

}  // namespace kestrova::server
