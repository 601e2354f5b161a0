// The command table a module registers into: lookup by exact name of any length, argument
// type names taken from the record machinery, and the step that runs once Core is released.
#include "core/command_table.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/lookups.h"
#include "models/lists.h"
#include "models/settings.h"

using namespace kestrova;

namespace {

// A record the command layer has never heard of: its name still comes from its table.
struct Widget {
    std::int64_t id = 0;
};
// The spec is built once in a function-local static and returned by reference, so every lookup
// shares one object. The test below expects `arg_type_name<Widget>` to yield "Widget", and a
// wrong-type error to quote the spec's "struct Widget" text.
inline const auto& json_spec(json::Tag<Widget>) {
    static const auto spec =
        json::record<Widget>("struct Widget", json::required("id", &Widget::id));
    return spec;
}

// `ok` is true when the command resolved and false when it rejected. `text` holds the JSON answer
// or the error text.
struct Answer {
    bool ok = false;
    std::string text;
};

// A reply sink that keeps only the first answer. `resolve` and `reject` both go through `set`
// under the mutex, so a later answer can never overwrite an earlier one.
struct Recorded : ReplySink {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Answer> answer;
    void resolve(std::string json) override { set({true, std::move(json)}); }
    void reject(std::string error) override { set({false, std::move(error)}); }
    void set(Answer a) {
        std::lock_guard lock(mutex);
        // A repeated answer is dropped, but waiters are still notified, which does no harm.
        if (!answer) answer = std::move(a);
        done.notify_all();
    }
    Answer wait() {
        std::unique_lock lock(mutex);
        // The wait is capped at 10 s. A command that never answers yields a failed Answer reading
        // "<no answer>", so the assertion fails instead of the test hanging.
        done.wait_for(lock, std::chrono::seconds(10), [this] { return answer.has_value(); });
        return answer.value_or(Answer{false, "<no answer>"});
    }
};

// Builds a call from `name` and the parsed `args`, dispatches it, and blocks for the answer. It
// returns nullopt only when `dispatch` reports false, which these tests treat as the name not
// being found. The default "{}" passes an empty argument object.
std::optional<Answer> call(const CommandTable& t, const CoreHandle& core, std::string name,
                           std::string_view args = "{}") {
    auto reply = std::make_shared<Recorded>();
    CommandCall c;
    c.name = std::move(name);
    c.args = json::Json::parse(args);
    c.reply = Reply{reply};
    if (!t.dispatch(core, std::move(c))) return std::nullopt;
    return reply->wait();
}

// A handler that ignores Core and answers the JSON text null. Getting "null" back shows a command
// was found and run.
Result<std::string> null_answer(Locked&) {
    return std::string("null");
}

}  // namespace

TEST(CommandTable, FindsExactNamesOfAnyLength) {
    // Names are literals; their lengths are not limited (an 18-byte name once indexed past an
    // array sized for the longest name then known).
    static const std::string long_name(300, 'x');
    // The explicit length 8 keeps the embedded NUL and "add". The plain C-string constructor would
    // stop at the NUL and give "cart".
    static const std::string with_nul("cart\0add", 8);
    const std::vector<std::string_view> names = {"a", "eighteen_chars_abc", "nineteen_chars_abcd",
                                                 long_name, with_nul};
    CommandTable t;
    // Every name gets the same handler with the refresh flag off, so only the name tells the
    // entries apart.
    for (std::string_view n : names) t.add(locked(n, false, null_answer));
    auto core = std::make_shared<CoreCell>();
    for (std::string_view n : names) {
        // Each name is traced by its size, because the 300-byte and NUL-bearing names print
        // poorly.
        SCOPED_TRACE(n.size());
        ASSERT_NE(t.find(n), nullptr);
        EXPECT_EQ(t.find(n)->info.name, n);
        EXPECT_EQ(call(t, core, std::string(n))->text, "null");
    }
    for (std::string_view n :
         {"", "A", "eighteen_chars_ab", "eighteen_chars_abcd", "cart", "cart\0add\0"}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(t.find(n), nullptr);
        // An unknown name makes `dispatch` return false, so no reply is awaited and `call` gives
        // nullopt.
        EXPECT_FALSE(call(t, core, std::string(n)).has_value());
    }
    // Dropping the long name's first byte must miss, so `find` matches whole names, not suffixes.
    EXPECT_EQ(t.find(std::string_view(long_name).substr(1)), nullptr);
    EXPECT_EQ(t.infos().size(), names.size());
    EXPECT_EQ(t.infos()[1].name, "eighteen_chars_abc");  // the order they were added
}

TEST(CommandTable, ANameAddedTwiceIsAWiringFault) {
    CommandTable t;
    t.add(locked("boot", false, null_answer));
    // The duplicate is refused with `logic_error`, and the first entry stays: the count is still 1
    // and `refresh` keeps the false from the first add.
    EXPECT_THROW(t.add(locked("boot", true, null_answer)), std::logic_error);
    EXPECT_EQ(t.infos().size(), 1u);
    EXPECT_FALSE(t.infos()[0].refresh);
}

TEST(CommandTable, ArgumentTypeNamesComeFromTheKindOrTheRecord) {
    EXPECT_EQ(arg_type_name<std::string>(), "text");
    EXPECT_EQ(arg_type_name<std::int64_t>(), "integer");
    EXPECT_EQ(arg_type_name<std::uint64_t>(), "index");
    EXPECT_EQ(arg_type_name<std::uint32_t>(), "size");
    EXPECT_EQ(arg_type_name<bool>(), "flag");
    EXPECT_EQ(arg_type_name<std::optional<std::string>>(), "optional text");
    EXPECT_EQ(arg_type_name<std::optional<std::int64_t>>(), "optional integer");
    EXPECT_EQ(arg_type_name<std::vector<std::int64_t>>(), "list of integers");
    EXPECT_EQ(arg_type_name<std::vector<std::uint64_t>>(), "list of indexes");
    EXPECT_EQ(arg_type_name<Settings>(), "Settings");
    EXPECT_EQ(arg_type_name<FiscalSettings>(), "FiscalSettings");
    EXPECT_EQ(arg_type_name<db::Seller>(), "Seller");
    EXPECT_EQ(arg_type_name<std::vector<db::Category>>(), "list of Category");
    EXPECT_EQ(arg_type_name<std::vector<FieldIn>>(), "list of FieldIn");
    EXPECT_EQ(arg_type_name<Widget>(), "Widget");
    EXPECT_EQ(arg_type_name<std::optional<Widget>>(), "optional Widget");
    // The CommandArg concept accepts a list of optional records but rejects plain `int` and a list
    // of raw `char*`. Only the integer kinds named above count.
    static_assert(CommandArg<std::vector<std::optional<Widget>>>);
    static_assert(!CommandArg<int>);
    static_assert(!CommandArg<std::vector<char*>>);

    // A record argument is read with its own reader and its own error texts.
    CommandTable t;
    // `key<Widget>("widget")` binds the handler's Widget parameter to the "widget" field of the
    // argument object. `infos` then lists that pair as ("widget", "Widget").
    t.add(locked(
        "widget_id", false,
        [](Locked&, Widget w) -> Result<std::string> { return std::to_string(w.id); },
        key<Widget>("widget")));
    EXPECT_EQ(t.infos()[0].args, (std::vector<ArgInfo>{{"widget", "Widget"}}));
    auto core = std::make_shared<CoreCell>();
    EXPECT_EQ(call(t, core, "widget_id", R"({"widget":{"id":7}})")->text, "7");
    // The error joins a fixed prefix naming the argument and command with the record reader's own
    // message. The missing `id` gives "missing field"; a bare 3 gives a type error quoting the
    // spec's name.
    EXPECT_EQ(call(t, core, "widget_id", R"({"widget":{}})")->text,
              "invalid args `widget` for command `widget_id`: missing field `id`");
    EXPECT_EQ(call(t, core, "widget_id", R"({"widget":3})")->text,
              "invalid args `widget` for command `widget_id`: invalid type: integer `3`, expected "
              "struct Widget");
}

TEST(CommandTable, TheUnlockedStepRunsAfterCoreIsReleased) {
    auto core = std::make_shared<CoreCell>();
    bool was_free = false;
    int steps = 0;
    CommandTable t;
    t.add(locked("open_it", false, [&](Locked& c) -> Result<std::string> {
        c.core.data_dir = "/srv/shop";
        // `dir` is copied while Core is still held. The step runs after release, so it must not
        // read `c.core` itself.
        c.then_unlocked([&, dir = c.core.data_dir.string()]() -> Result<std::string> {
            ++steps;
            // `try_lock` succeeds only if no one holds Core's mutex, which shows the step runs
            // after the release. The mutex is unlocked again at once so the cell stays usable.
            was_free = core->mutex.try_lock();
            if (was_free) core->mutex.unlock();
            return fail("could not open " + dir);
        });
        return std::string("null");
    }));
    // The handler registers a step and then fails. The expected count staying at 1 shows a failed
    // handler's step is dropped unrun.
    t.add(locked("refused", false, [&](Locked& c) -> Result<std::string> {
        c.then_unlocked([&]() -> Result<std::string> {
            ++steps;
            return std::string("null");
        });
        return fail(std::string("Invalid folder"));
    }));
    t.add(locked("throws_later", false, [](Locked& c) -> Result<std::string> {
        // A throwing step must still produce an answer: the generic "failed unexpectedly" text,
        // with Core not poisoned.
        c.then_unlocked([]() -> Result<std::string> { throw std::runtime_error("opener gone"); });
        return std::string("null");
    }));

    // The step's answer replaces the handler's.
    EXPECT_EQ(call(t, core, "open_it")->text, "could not open /srv/shop");
    EXPECT_TRUE(was_free);
    EXPECT_EQ(steps, 1);
    // A handler that failed has no next step.
    EXPECT_EQ(call(t, core, "refused")->text, "Invalid folder");
    EXPECT_EQ(steps, 1);
    // An exception there held no lock: answered, nothing poisoned.
    EXPECT_EQ(call(t, core, "throws_later")->text, "command throws_later failed unexpectedly");
    EXPECT_FALSE(core_poisoned(*core));
}

TEST(CoreGuard, PoisonsWhenAnExceptionUnwindsThroughIt) {
    CoreCell cell;
    try {
        // The guard `g` is alive while the exception passes through this scope, and that is what
        // marks the cell.
        auto g = lock_core(cell);
        ASSERT_TRUE(g);
        throw std::runtime_error("fault");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(core_poisoned(cell));
    // Once poisoned, `lock_core` returns this error text instead of a guard.
    EXPECT_EQ(lock_core(cell).error(), "poisoned lock: another task failed inside");
}
