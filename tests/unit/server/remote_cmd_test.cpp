/*
 * Tests the reader that turns a request body into a RemoteCmd or a RemoteCmdError, and the channel
 * that carries commands from senders to a worker. Each reader test runs a table of bodies through
 * deserialize_remote_cmd. The tables check the command it yields, the kind of refusal with a part
 * of its text, or the exact text with its line and column. A round trip through remote_cmd_json
 * checks that the bodies the work screen writes read back as the same command. The channel tests
 * cover delivery order, the end of receiving once every sender copy is gone, and send failing once
 * the receiver is closed or dropped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "server/remote_cmd.h"

using namespace kestrova::server;
using namespace kestrova::server::remote;

namespace {

// A body the reader must accept, with the command it must yield, compared by RemoteCmd equality.
struct Accepted {
    std::string body;
    RemoteCmd cmd;
};

// A body the reader must refuse. `words` must appear somewhere in the error text, so an empty
// `words` checks only the kind, because find("") always returns 0.
struct Refused {
    std::string body;
    RemoteCmdError::Kind kind;
    std::string words;  // a part of the explanation
};

// Wraps `inner` in `levels` nested arrays: deep(2, "1") is "[[1]]". Inside the object's "x" this
// gives a total depth of levels + 1, so the tables expect 127 levels in all to be read and 128 to
// be refused as recursion.
std::string deep(int levels, std::string_view inner) {
    return std::string(static_cast<std::size_t>(levels), '[') + std::string(inner) +
           std::string(static_cast<std::size_t>(levels), ']');
}

}  // namespace

// The tag may stand before or after product_id, and unknown keys are skipped even when nested.
// Text after the first complete value is ignored, even a second command. Escapes in keys are
// decoded, and a product_id on clear is ignored. The array form is ["tag", argument].
TEST(RemoteCmdReader, AcceptsBothFormsWhereverTheTagStands) {
    const Accepted cases[] = {
        {R"({"type":"add","product_id":7})", Add{7}},
        {R"({"product_id":7,"type":"add"})", Add{7}},
        {R"({"type":"add","product_id":7,"note":"x"})", Add{7}},
        {R"({"x":{"y":[1,{"z":null}]},"type":"inc","product_id":-3})", Inc{-3}},
        {R"({"type":"dec","product_id":0})", Dec{0}},
        {R"({"type":"remove","product_id":9223372036854775807})", Remove{9223372036854775807}},
        {R"({"type":"remove","product_id":-9223372036854775808})", Remove{INT64_MIN}},
        {R"({"type":"clear","product_id":7})", Clear{}},
        {R"({"type":"scan","code":"6150000000001"})", Scan{"6150000000001"}},
        {R"({"type":"scan","code":""})", Scan{""}},
        {R"({"type":"scan","code":"\u010d\n"})", Scan{"\xc4\x8d\n"}},
        {R"({"type":"pay"})", Pay{}},
        {" \r\n\t{\"type\":\"pay\"} trailing {not json", Pay{}},
        {R"({"type":"pay"}{"type":"clear"})", Pay{}},
        {R"({"t\u0079pe":"pay"})", Pay{}},
        {R"(["add",42])", Add{42}},
        {R"(["scan","6150000000001"])", Scan{"6150000000001"}},
        {R"(["clear"])", Clear{}},
        {R"(["pay"])", Pay{}},
        {deep(126, R"(1)").insert(0, R"({"type":"pay","x":)") + "}", Pay{}},
    };
    // Every case must pass; the first one that fails stops the test.
    for (const auto& c : cases) {
        auto got = deserialize_remote_cmd(c.body);
        // The streamed message is built only when the assertion fails, so std::get<RemoteCmdError>
        // runs only when the result really holds an error.
        ASSERT_TRUE(std::holds_alternative<RemoteCmd>(got))
            << c.body << " -> " << std::get<RemoteCmdError>(got).text;
        EXPECT_EQ(std::get<RemoteCmd>(got), c.cmd) << c.body;
    }
}

// not_a_command is for well-formed JSON of the wrong shape: missing, repeated or mistyped fields,
// a tag in another case, or an array of the wrong length. malformed is for text that is not JSON,
// cut off, not UTF-8, or nested too deep.
TEST(RemoteCmdReader, RefusesWithTheRightKind) {
    using K = RemoteCmdError::Kind;
    const Refused cases[] = {
        {R"({"type":"add"})", K::not_a_command, "missing field `product_id`"},
        {R"({"product_id":7})", K::not_a_command, "missing field `type`"},
        {R"({"TYPE":"pay"})", K::not_a_command, "missing field `type`"},
        {R"({"type":"add","type":"add","product_id":7})", K::not_a_command,
         "duplicate field `type`"},
        {R"({"type":"add","product_id":7,"product_id":8})", K::not_a_command,
         "duplicate field `product_id`"},
        {R"({"type":"Add","product_id":7})", K::not_a_command,
         "unknown variant `Add`, expected one of `add`, `inc`, `dec`, `remove`, `clear`, `scan`, "
         "`pay`"},
        {R"({"type":1})", K::not_a_command, "integer `1`"},
        {R"({"type":{"a":1}})", K::not_a_command, "map"},
        {R"({"type":"add","product_id":"7"})", K::not_a_command, "expected i64"},
        {R"({"type":"add","product_id":7.0})", K::not_a_command,
         "floating point `7.0`, expected i64"},
        {R"({"type":"add","product_id":1e3})", K::not_a_command, "floating point"},
        {R"({"type":"add","product_id":null})", K::not_a_command, "null"},
        {R"({"type":"add","product_id":9223372036854775808})", K::not_a_command,
         "9223372036854775808"},
        {R"({"type":"add","product_id":-9223372036854775809})", K::not_a_command, "expected i64"},
        {R"({"type":"scan","code":123})", K::not_a_command, "expected a string"},
        {R"(["add"])", K::not_a_command, "invalid length 0"},
        {R"(["add",7,8])", K::not_a_command, "invalid length 2"},
        {R"(["pay",1])", K::not_a_command, "invalid length 1"},
        {R"([])", K::not_a_command, "missing field `type`"},
        {R"([7])", K::not_a_command, "integer `7`"},
        {R"("pay")", K::not_a_command, "string \"pay\""},
        {R"(null)", K::not_a_command, "null"},
        // The first refusal met ends the reading: a bad tag before a syntax error is a refusal.
        {R"({"type":"nope","x":[1,)", K::not_a_command, "unknown variant"},
        {R"({"type":"pay","type":)", K::not_a_command, "duplicate field `type`"},
        // Not JSON at all.
        {"", K::malformed, ""},
        {"   \n", K::malformed, ""},
        {R"({"type":"pay")", K::malformed, ""},
        {R"({"x":[1,,2],"type":"pay"})", K::malformed, ""},
        {R"({"type":"pay","x":tru})", K::malformed, ""},
        {"{\"type\":\"scan\",\"code\":\"\xff\"}", K::malformed, ""},
        {deep(127, "1").insert(0, R"({"type":"pay","x":)") + "}", K::malformed, "recursion"},
        {"[\"pay\"," + deep(127, "") + "]", K::malformed, "recursion"},
    };
    for (const auto& c : cases) {
        auto got = deserialize_remote_cmd(c.body);
        ASSERT_TRUE(std::holds_alternative<RemoteCmdError>(got)) << c.body;
        const auto& err = std::get<RemoteCmdError>(got);
        EXPECT_EQ(err.kind, c.kind) << c.body << " -> " << err.text;
        // For the malformed rows `words` is mostly empty, so this checks only that some text
        // exists, which the next line demands in every case.
        EXPECT_NE(err.text.find(c.words), std::string::npos) << c.body << " -> " << err.text;
        EXPECT_FALSE(err.text.empty());
    }
}

// Texts have the form "message at line L column C". For a cut-off body the column is that of its
// last character: `{"type":"pay"` has 13 characters and reports column 13, `{"type":` reports
// column 8, and the empty body reports column 0.
TEST(RemoteCmdReader, ExplanationsAreExactAndSayWhere) {
    using K = RemoteCmdError::Kind;
    struct Case {
        std::string body;
        K kind;
        std::string text;
    };
    const Case cases[] = {
        // Repeated keys: the tag as soon as its second key is read, a member once the body is read.
        {R"({"type":"add","type":"add","product_id":7})", K::not_a_command,
         "duplicate field `type` at line 1 column 21"},
        {"{\n  \"type\": \"add\",\n  \"product_id\": 7,\n  \"product_id\": 8\n}", K::not_a_command,
         "duplicate field `product_id` at line 5 column 1"},
        // "-0" is a floating-point number.
        {R"({"type":"add","product_id":-0})", K::not_a_command,
         "invalid type: floating point `-0.0`, expected i64 at line 1 column 30"},
        {R"(["remove",-0])", K::not_a_command,
         "invalid type: floating point `-0.0`, expected i64 at line 1 column 13"},
        {"{\n  \"type\": \"scan\"\n}", K::not_a_command, "missing field `code` at line 3 column 1"},
        {R"(["add"])", K::not_a_command,
         "invalid length 0, expected struct variant RemoteCmd::Add with 1 element at line 1 column "
         "7"},
        {R"(["pay",1])", K::not_a_command,
         "invalid length 1, expected fewer elements in array at line 1 column 9"},
        {"{\n\t\"type\": \"Pay\"}", K::not_a_command,
         "unknown variant `Pay`, expected one of `add`, `inc`, `dec`, `remove`, `clear`, `scan`, "
         "`pay` at line 2 column "
         "14"},
        {R"(7)", K::not_a_command,
         "invalid type: integer `7`, expected internally tagged enum RemoteCmd at line 1 column 1"},
        // Cut off.
        {"", K::malformed, "EOF while parsing a value at line 1 column 0"},
        {"{\"type\":\"pay\"", K::malformed, "EOF while parsing an object at line 1 column 13"},
        {"[\"pay\"", K::malformed, "EOF while parsing a list at line 1 column 6"},
        {"{\"type\":\"pa", K::malformed, "EOF while parsing a string at line 1 column 11"},
        {"{\"type\":", K::malformed, "EOF while parsing a value at line 1 column 8"},
        // Not JSON.
        {"{\n  \"type\": \"pay\",\n  \"x\": [1,,2]\n}", K::malformed,
         "expected value at line 3 column 11"},
        {"{\"type\" \"pay\"}", K::malformed, "expected `:` at line 1 column 9"},
        {"{'type':'pay'}", K::malformed, "key must be a string at line 1 column 2"},
        {"{\"type\":\"pay\",}", K::malformed, "trailing comma at line 1 column 15"},
        {"{\"type\":\"scan\",\"code\":\"\xc4\x8d\xff\"}", K::malformed,
         "invalid UTF-8 in string at line 1 column 25"},
    };
    for (const auto& c : cases) {
        auto got = deserialize_remote_cmd(c.body);
        ASSERT_TRUE(std::holds_alternative<RemoteCmdError>(got)) << c.body;
        const auto& err = std::get<RemoteCmdError>(got);
        EXPECT_EQ(err.kind, c.kind) << c.body;
        // Exact equality, so any change to wording, or to how positions are counted, fails here.
        EXPECT_EQ(err.text, c.text) << c.body;
    }
    // A float-free zero is a product id like any other.
    EXPECT_EQ(std::get<RemoteCmd>(deserialize_remote_cmd(R"({"type":"add","product_id":0})")),
              RemoteCmd(Add{0}));
}

// Scan{"x\"y"} checks that a quote inside the code is escaped on writing and restored on reading.
TEST(RemoteCmdReader, TheWorkScreenBodiesReadBack) {
    for (const RemoteCmd& cmd :
         {RemoteCmd(Add{1}), RemoteCmd(Inc{2}), RemoteCmd(Dec{3}), RemoteCmd(Remove{4}),
          RemoteCmd(Clear{}), RemoteCmd(Scan{"x\"y"}), RemoteCmd(Pay{})}) {
        auto back = deserialize_remote_cmd(remote_cmd_json(cmd));
        ASSERT_TRUE(std::holds_alternative<RemoteCmd>(back)) << remote_cmd_json(cmd);
        EXPECT_EQ(std::get<RemoteCmd>(back), cmd);
    }
    // The written form is compact, with the tag first and then product_id.
    EXPECT_EQ(remote_cmd_json(Dec{42}), R"({"type":"dec","product_id":42})");
    EXPECT_EQ(remote_cmd_json(Pay{}), R"({"type":"pay"})");
}

// rx is copied into the worker. receive blocks and gives an empty optional once no sender copy is
// left, which ends the while loop and returns everything received.
TEST(RemoteChannel, DeliversInOrderAndEndsWhenTheSendersAreGone) {
    auto [tx, rx] = make_remote_channel();
    auto worker = std::async(std::launch::async, [rx = rx] {
        std::vector<RemoteCmd> got;
        while (auto cmd = rx.receive()) got.push_back(std::move(*cmd));
        return got;
    });
    RemoteSender copy = tx;
    EXPECT_TRUE(tx.send(Add{1}));
    EXPECT_TRUE(copy.send(Scan{"abc"}));
    EXPECT_TRUE(tx.send(Pay{}));
    // The worker keeps waiting while any copy of the sender lives.
    tx = RemoteSender();
    // A 50 ms timeout shows the worker is still blocked in receive, not finished.
    EXPECT_EQ(worker.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    copy = RemoteSender();
    // Dropping the last copy must end the worker; 5 s only guards against a hang.
    ASSERT_EQ(worker.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(worker.get(), (std::vector<RemoteCmd>{Add{1}, Scan{"abc"}, Pay{}}));
}

// Explicitly closing the receiver and dropping the only receiver both make send return false.
TEST(RemoteChannel, SendFailsOnceTheReceiverIsGone) {
    auto [tx, rx] = make_remote_channel();
    EXPECT_TRUE(tx.send(Clear{}));
    rx.close();
    EXPECT_FALSE(tx.send(Clear{}));

    auto [tx2, rx2] = make_remote_channel();
    rx2 = RemoteReceiver();
    EXPECT_FALSE(tx2.send(Pay{}));
}

// tx.close() ends a receive that is already blocked, with no value, even though tx itself still
// exists. It also makes later sends fail.
TEST(RemoteChannel, CloseWakesABlockedWorker) {
    auto [tx, rx] = make_remote_channel();
    auto worker = std::async(std::launch::async, [rx = rx] { return rx.receive().has_value(); });
    // Gives the worker time to be inside receive before the close, so the wake-up path is what
    // gets tested.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tx.close();
    ASSERT_EQ(worker.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(worker.get());
    EXPECT_FALSE(tx.send(Pay{}));
}
