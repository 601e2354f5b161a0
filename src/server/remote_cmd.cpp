/*
 * Turns work-screen request bodies into RemoteCmd values, writes commands back as JSON, and
 * carries them from the server to the worker. Parsing reads the first JSON value, checks the
 * "type" tag as soon as it appears, sets the other members aside, and then reads the chosen
 * variant from them. The channel is a mutex-guarded deque with a condition variable. Each side's
 * handle copies share one Life, whose destructor closes that side.
 */
#include "server/remote_cmd.h"

#include <array>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "json/text_reader.h"
#include "json/writer.h"

namespace kestrova::server {

namespace {

using json::Json;

// The order must match the alternatives of RemoteCmd: read_tag's index is used as the variant
// index, and remote_cmd_tag indexes this array by cmd.index().
constexpr std::array<std::string_view, 7> kTags = {"add",   "inc",  "dec", "remove",
                                                   "clear", "scan", "pay"};

// The tag's index in kTags, or the refusal.
Result<std::size_t> read_tag(const Json& v) {
    if (!v.is_string()) return fail(json::invalid_type(v, "variant identifier"));
    const std::string& name = v.get_ref<const std::string&>();
    for (std::size_t i = 0; i < kTags.size(); ++i) {
        if (name == kTags[i]) return i;
    }
    // An unknown name lists every tag, e.g. "unknown variant `foo`, expected one of `add`, `inc`,
    // ..., `pay`".
    std::string text = "unknown variant `" + name + "`, expected one of ";
    for (std::size_t i = 0; i < kTags.size(); ++i) {
        if (i) text += ", ";
        text += "`" + std::string(kTags[i]) + "`";
    }
    return fail(std::move(text));
}

// The variant of tag `tag`, its members read from what was put aside: by name in the object
// form, by position in the array form.
template <std::size_t I = 0>
Result<RemoteCmd> read_variant(std::size_t tag, bool array_form,
                               const std::vector<std::pair<std::string, Json>>& aside) {
    if constexpr (I == std::variant_size_v<RemoteCmd>) {
        return fail("unknown variant");
    } else {
        if (tag != I) return read_variant<I + 1>(tag, array_form, aside);
        using V = std::variant_alternative_t<I, RemoteCmd>;
        Result<V> v;
        if (array_form) {
            // In the array form the set-aside values carry empty keys, so they are gathered back
            // into an array and read by position.
            Json elements = Json::array();
            for (const auto& [key, value] : aside) elements.push_back(value);
            v = json::read_value<V>(elements);
        } else {
            v = json::read_members<V>(aside);
        }
        if (!v) return fail(std::move(v.error()));
        return RemoteCmd(std::move(*v));
    }
}

}  // namespace

std::variant<RemoteCmd, RemoteCmdError> deserialize_remote_cmd(std::string_view body) {
    json::TextReader reader(body);
    auto malformed = [&](const std::string& text) {
        return RemoteCmdError{RemoteCmdError::malformed, reader.at_position(text)};
    };
    auto refused = [&](const std::string& text) {
        return RemoteCmdError{RemoteCmdError::not_a_command, reader.at_position(text)};
    };

    // Only the first value is read; the tag is checked as soon as it is met, so a bad tag is
    // reported even when the text after it is broken.
    std::optional<std::size_t> tag;
    std::vector<std::pair<std::string, Json>> aside;  // the other members, in arrival order
    const int first = reader.peek();
    const bool array_form = first == '[';
    if (first == '{') {
        if (auto r = reader.begin_object(); !r) return malformed(r.error());
        std::string key;
        for (;;) {
            auto more = reader.next_member(key);
            if (!more) return malformed(more.error());
            if (!*more) break;
            // This check comes before the value is read, so a second "type" is refused even when
            // its value is broken.
            if (key == "type" && tag) return refused("duplicate field `type`");
            auto v = reader.value();
            if (!v) return malformed(v.error());
            if (key == "type") {
                auto t = read_tag(*v);
                if (!t) return refused(t.error());
                tag = *t;
            } else {
                aside.emplace_back(std::move(key), std::move(*v));
            }
        }
    } else if (array_form) {
        if (auto r = reader.begin_array(); !r) return malformed(r.error());
        for (;;) {
            auto more = reader.next_element();
            if (!more) return malformed(more.error());
            if (!*more) break;
            auto v = reader.value();
            if (!v) return malformed(v.error());
            // In the array form the first element is the tag and every later element is a
            // positional member, e.g. ["add",42] gives Add{42}.
            if (tag) {
                aside.emplace_back(std::string(), std::move(*v));
                continue;
            }
            auto t = read_tag(*v);
            if (!t) return refused(t.error());
            tag = *t;
        }
    } else {
        auto v = reader.value();
        if (!v) return malformed(v.error());
        // A value that is neither object nor array, such as a number, is valid JSON but no
        // command, so it is refused (422) rather than reported as malformed.
        return refused(json::invalid_type(*v, "internally tagged enum RemoteCmd"));
    }
    if (!tag) return refused("missing field `type`");

    auto cmd = read_variant(*tag, array_form, aside);
    if (!cmd) return refused(cmd.error());
    return std::move(*cmd);
}

std::string_view remote_cmd_tag(const RemoteCmd& cmd) {
    return kTags[cmd.index()];
}

std::string remote_cmd_json(const RemoteCmd& cmd) {
    json::JsonOut o;
    o.begin_object();
    o.key("type");
    o.value(remote_cmd_tag(cmd));
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            // Add, Inc, Dec and Remove all carry product_id, and Scan writes code. Clear and Pay
            // write only the tag, e.g. {"type":"clear"}.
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

    // The receiver is notified after the lock is released, so a woken receiver need not wait for
    // the mutex.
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
    // Runs when the last RemoteSender copy sharing this Life is destroyed, which closes the
    // sending side for all of them.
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
        // After close(), further sends fail here, even though push checks only receiver_gone and
        // would otherwise accept them.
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
    // The wait also ends when either side closes. Commands still queued after the senders close
    // are delivered; nothing is returned only once the queue is empty.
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
    // close_receiving itself notifies no one, so this wakes any blocked receive, which then finds
    // the queue cleared and returns nothing.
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
