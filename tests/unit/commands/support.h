#pragma once
// A real backend for dispatcher tests: a SQLite file in a temporary folder brought to the
// current schema, Core built over it with the LAN server's shared objects, and a shell that
// records events and answers.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "core/lookup_lists.h"
#include "db/schema.h"
#include "i18n/i18n.h"
#include "json/reader.h"
#include "server/server.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

namespace kestrova::test {

// One answer: the JSON text of a result or an error text.
struct Answer {
    bool ok = false;
    std::string text;
};

struct RecordingReply : ReplySink {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Answer> answer;
    int answers = 0;

    void resolve(std::string json) override { set({true, std::move(json)}); }
    void reject(std::string error) override { set({false, std::move(error)}); }
    void set(Answer a) {
        std::lock_guard lock(mutex);
        ++answers;
        if (!answer) answer = std::move(a);
        done.notify_all();
    }
    std::optional<Answer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex);
        done.wait_for(lock, timeout, [this] { return answer.has_value(); });
        return answer;
    }
};

struct Backend {
    TempDir tmp;
    std::filesystem::path dir = tmp.path();
    CoreHandle cell = std::make_shared<CoreCell>();
    std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
    server::RemoteReceiver remote_rx;
    std::shared_ptr<server::ServerState> server_state;

    Backend() {
        ui_language.store(0);
        Core& core = cell->core;
        auto conn = db::open(dir / "kestrova.sqlite3");
        EXPECT_TRUE(conn) << (conn ? "" : conn.error());
        core.db = std::move(*conn);
        auto setup = db::setup_database(core.db);
        EXPECT_TRUE(setup) << (setup ? "" : setup.error());
        core.settings = settings_default();
        core.data_dir = dir;
        core.links.server_url = "http://192.168.1.20:8787/";
        auto shared = server::make_server_shared(dir / "kestrova.sqlite3", 8787);
        core.links.display = shared.display;
        core.links.server_status = shared.status;
        core.links.work_token = shared.work_token;
        remote_rx = std::move(shared.remote_rx);
        server_state = shared.state;
        reload_lookup_lists(core);
    }
    ~Backend() { ui_language.store(0); }

    Core& core() { return cell->core; }
    ShellHandle app() const { return ShellHandle{shell}; }

    // Runs a command through the dispatcher; an unknown name gives nothing.
    std::optional<Answer> call(std::string name, std::string_view args_json = "{}",
                               bool raw = false) {
        auto reply = std::make_shared<RecordingReply>();
        CommandCall c;
        c.name = std::move(name);
        auto parsed = json::parse(args_json);
        EXPECT_TRUE(parsed) << args_json;
        c.args = parsed ? *parsed : json::Json();
        c.raw_payload = raw;
        c.reply = Reply{reply};
        c.app = app();
        if (!dispatch_command(cell, std::move(c))) return std::nullopt;
        auto a = reply->wait();
        EXPECT_EQ(reply->answers, 1);
        return a;
    }

    // The result JSON of a command that must succeed.
    json::Json ok(std::string name, std::string_view args_json = "{}") {
        auto a = call(name, args_json);
        EXPECT_TRUE(a && a->ok) << name << ": " << (a ? a->text : "unknown");
        if (!a || !a->ok) return {};
        auto v = json::parse(a->text);
        return v ? *v : json::Json();
    }

    // Replaces the sample products with these (id, name, barcode, price, stock, low_stock).
    void exec(std::string_view sql) {
        auto r = db::execute_batch(core().db, sql);
        ASSERT_TRUE(r) << r.error();
    }
};

}  // namespace kestrova::test
