/*
 * Feeds a bridge raw message text with an origin, and checks what comes out of it: the JSON
 * delivered to a recording page, the calls made on a recording window, and the command handlers
 * that ran. Most tests share one fixture, whose handlers answer at once, so a reply can be read as
 * soon as the message has been handled. Time is a variable that a test moves by hand, which makes
 * the call limit exact to the millisecond. A command row added under a name already in the table
 * replaces the old one, even after the bridge is built, and several tests swap in their own
 * handler that way. The remaining tests cover the note kept for a lost page and the events sent
 * without a bridge.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/access.hpp"
#include "core/bridge.hpp"
#include "core/clipboard.hpp"
#include "core/note_keeper.hpp"
#include "core/supervisor.hpp"
#include "core/update_commands.hpp"

namespace kalemo {
namespace {

// The bridge compares a sender's origin with this whole string; a longer origin that merely starts
// with it is dropped.
constexpr const char* origin = "kalemo://localhost";

// Keeps the calls as text in one list, so that a test can compare their order as well as their
// number.
struct FakeWindow : WindowControl {
    std::vector<std::string> calls;
    void minimize() override { calls.push_back("minimize"); }
    void close() override { calls.push_back("close"); }
    // The flag is part of the recorded text, because otherwise switching on and switching off
    // would look the same.
    void set_always_on_top(bool on) override { calls.push_back(on ? "on_top:true" : "on_top:false"); }
    void start_drag() override { calls.push_back("start_drag"); }
};

struct FakePage : PageChannel {
    std::vector<Json> messages;
    // Parsing at delivery lets tests compare values rather than key order, and text that is not
    // valid JSON throws here at once.
    void deliver(std::string message) override { messages.push_back(Json::parse(message)); }
    void set_document_script(std::string) override {}
    void reload() override {}
};

// The member order matters: the bridge is built from the table, window, page and notices declared
// above it, and members are initialized in order of declaration.
struct BridgeTest : ::testing::Test {
    CommandTable commands;
    FakeWindow window;
    FakePage page;
    PageNotices notices{page};
    std::chrono::steady_clock::time_point now{};
    // The clock reads `now` on each call, so a test that moves `now` moves the bridge's time as
    // well.
    Bridge bridge{origin, commands, window, page, notices, [this] { return now; }};
    // The commands that ran, in order, with the arguments as the handler got them. A refused call
    // must leave no entry here.
    std::vector<std::pair<std::string, Json>> invoked;

    BridgeTest() {
        // Each row is a command's name and the arguments that must be present as text.
        const std::pair<const char*, std::vector<std::string>> rows[] = {
            {"hbys_yapistir", {"text"}}, {"guncelleme_kontrol", {}}, {"guncelleme_kur", {}}};
        for (const auto& row : rows) {
            // The handler captures this pointer to a string literal, which outlives the
            // constructor; a reference to `row` would dangle once the loop is over.
            const char* name = row.first;
            commands.add({name, row.second, [this, name](const Json& args, CommandReply reply) {
                              invoked.emplace_back(name, args);
                              reply.resolve(Json{{"ran", name}});
                          }});
        }
        // The transfer's route, as the program's row has it.
        Command paste = *commands.find("hbys_yapistir");
        // An optional argument with a fixed set of values: a call may leave `yol` out, but if it
        // is there, even as null, it must be one of these two texts.
        paste.choice_args = {{"yol", {"pano", "yazma"}}};
        // Puts the changed copy back under the same name, in place of the row added in the loop.
        commands.add(std::move(paste));
    }

    // Sends one message and returns its single reply. Earlier messages are cleared first, so this
    // suits only operations that answer at once with exactly one message; an emit, which yields an
    // event and a reply, has to go through `handle` directly. With no reply it returns null, so
    // the test fails on the count instead of reading an empty vector.
    Json send(const Json& message) {
        page.messages.clear();
        bridge.handle(origin, message.dump());
        EXPECT_EQ(page.messages.size(), 1u) << message;
        return page.messages.empty() ? Json() : page.messages.back();
    }
};

TEST_F(BridgeTest, InvokesTheThreeCommandsWithTheirArguments) {
    Json reply = send({{"id", 1}, {"op", "invoke"}, {"cmd", "hbys_yapistir"}, {"args", {{"text", "a\nb"}}}});
    EXPECT_EQ(reply, (Json{{"kind", "reply"}, {"id", 1}, {"ok", true}, {"value", {{"ran", "hbys_yapistir"}}}}));
    EXPECT_EQ(send({{"id", 2}, {"op", "invoke"}, {"cmd", "guncelleme_kontrol"}})["ok"], true);
    // Null arguments are accepted like missing ones.
    EXPECT_EQ(send({{"id", 3}, {"op", "invoke"}, {"cmd", "guncelleme_kur"}, {"args", nullptr}})["ok"], true);
    ASSERT_EQ(invoked.size(), 3u);
    EXPECT_EQ(invoked[0].second, (Json{{"text", "a\nb"}}));
    // Arguments left out reach the handler as an empty object, not as null, so a handler can look
    // up keys without checking first.
    EXPECT_EQ(invoked[1].second, Json::object());
    // The route chooses among the known ones; left out, the clipboard's.
    EXPECT_EQ(send({{"id", 4}, {"op", "invoke"}, {"cmd", "hbys_yapistir"}, {"args", {{"text", "a"}, {"yol", "yazma"}}}})["ok"], true);
    EXPECT_EQ(send({{"id", 5}, {"op", "invoke"}, {"cmd", "hbys_yapistir"}, {"args", {{"text", "a"}, {"yol", "pano"}}}})["ok"], true);
}

// Each refusal carries the code the page words for the physician, and its detail for the console.
TEST_F(BridgeTest, RefusesWhatTheAccessTableDoesNotAllow) {
    // Every message has id 1, so the replies differ only in code and text. The codes tell apart a
    // command that is not in the table (names are case-sensitive), a message with a missing or
    // wrongly typed part, and an operation the page is not allowed.
    const struct {
        Json message;
        const char* code;
        const char* error;
    } cases[] = {
        {{{"id", 1}, {"op", "invoke"}, {"cmd", "backend_baslat"}}, "bilinmeyen-komut", "Bilinmeyen komut: backend_baslat"},
        {{{"id", 1}, {"op", "invoke"}, {"cmd", "HBYS_YAPISTIR"}, {"args", {{"text", "x"}}}},
         "bilinmeyen-komut",
         "Bilinmeyen komut: HBYS_YAPISTIR"},
        {{{"id", 1}, {"op", "invoke"}, {"cmd", "hbys_yapistir"}},
         "gecersiz-mesaj",
         "hbys_yapistir komutu için 'text' metni gerekli"},
        {{{"id", 1}, {"op", "invoke"}, {"cmd", "hbys_yapistir"}, {"args", {{"text", 5}}}},
         "gecersiz-mesaj",
         "hbys_yapistir komutu için 'text' metni gerekli"},
        {{{"id", 1}, {"op", "invoke"}, {"cmd", "hbys_yapistir"}, {"args", {{"text", nullptr}}}},
         "gecersiz-mesaj",
         "hbys_yapistir komutu için 'text' metni gerekli"},
        {{{"id", 1}, {"op", "invoke"}, {"cmd", "hbys_yapistir"}, {"args", {{"text", "x"}, {"yol", "faks"}}}},
         "gecersiz-mesaj",
         "hbys_yapistir komutu için 'yol' bilinmiyor"},
        {{{"id", 1}, {"op", "invoke"}, {"cmd", "hbys_yapistir"}, {"args", {{"text", "x"}, {"yol", nullptr}}}},
         "gecersiz-mesaj",
         "hbys_yapistir komutu için 'yol' bilinmiyor"},
        {{{"id", 1}, {"op", "invoke"}, {"cmd", "guncelleme_kur"}, {"args", {1, 2}}},
         "gecersiz-mesaj",
         "guncelleme_kur komutunun argümanları bir nesne olmalı"},
        {{{"id", 1}, {"op", "invoke"}, {"cmd", 7}}, "gecersiz-mesaj", "Geçersiz mesaj: 'cmd' metni gerekli"},
        {{{"id", 1}, {"op", "set_size"}, {"width", 100}}, "izin-yok", "İzin verilmeyen işlem: set_size"},
        {{{"id", 1}, {"op", "set_position"}}, "izin-yok", "İzin verilmeyen işlem: set_position"},
        {{{"id", 1}, {"op", "hide"}}, "izin-yok", "İzin verilmeyen işlem: hide"},
        {{{"id", 1}, {"op", "create_window"}}, "izin-yok", "İzin verilmeyen işlem: create_window"},
        {{{"id", 1}, {"op", "register_shortcut"}}, "izin-yok", "İzin verilmeyen işlem: register_shortcut"},
        {{{"id", 1}}, "gecersiz-mesaj", "Geçersiz mesaj: 'op' metni gerekli"},
        {{{"id", 1}, {"op", "set_always_on_top"}, {"on", "yes"}},
         "gecersiz-mesaj",
         "Geçersiz mesaj: 'on' doğru/yanlış olmalı"},
        {{{"id", 1}, {"op", "listen"}, {"event", "bad event"}}, "gecersiz-mesaj", "Geçersiz olay adı"},
        {{{"id", 1}, {"op", "emit"}}, "gecersiz-mesaj", "Geçersiz olay adı"},
        {{{"id", 1}, {"op", "emit_to"}, {"target", "main"}, {"event", "x"}}, "izin-yok", "İzin verilmeyen işlem: emit_to"},
    };
    for (const auto& c : cases) {
        const Json reply = send(c.message);
        // The whole reply is compared, so a stray field such as a `value` beside the error would
        // fail too.
        EXPECT_EQ(reply, (Json{{"kind", "reply"}, {"id", 1}, {"ok", false}, {"code", c.code}, {"error", c.error}}))
            << c.message;
    }
    // The checks come before the handler and the window, so a refused call has had no effect at
    // all.
    EXPECT_TRUE(invoked.empty());
    EXPECT_TRUE(window.calls.empty());
}

// A reply needs an id to go to. Negative, text and fractional ids do not count as one, while 0
// does, as the rate test below shows.
TEST_F(BridgeTest, DropsMessagesItCannotAnswer) {
    // 100000 brackets each way make 200000 bytes, well below the 4 MiB limit. The message around
    // them has a good id and a known command, so its depth is the only thing that can get it
    // dropped.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string messages[] = {
        "", "not json", "[1,2]", "\"text\"", "{\"op\":\"minimize\"}", "{\"id\":-1,\"op\":\"minimize\"}",
        "{\"id\":\"1\",\"op\":\"minimize\"}", "{\"id\":1.5,\"op\":\"minimize\"}", "{\"id\":1,\"op\":\"minimize\"",
        "{\"id\":1,\"op\":\"invoke\",\"cmd\":\"guncelleme_kur\",\"args\":" + deep + "}", "\xff\xfe",
    };
    for (const std::string& message : messages) bridge.handle(origin, message);
    // Both messages would be carried out if they came from the right origin; here they do not even
    // get an error reply.
    bridge.handle("http://127.0.0.1:47821", R"({"id":1,"op":"minimize"})");
    bridge.handle("kalemo://localhost.evil", R"({"id":1,"op":"minimize"})");
    EXPECT_TRUE(page.messages.empty());
    EXPECT_TRUE(window.calls.empty());
    EXPECT_TRUE(invoked.empty());
}

TEST_F(BridgeTest, WindowOperationsReachTheWindow) {
    for (const char* op : {"minimize", "start_drag", "close"}) {
        EXPECT_EQ(send({{"id", 4}, {"op", op}})["ok"], true);
    }
    send({{"id", 5}, {"op", "set_always_on_top"}, {"on", true}});
    send({{"id", 6}, {"op", "set_always_on_top"}, {"on", false}});
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"minimize", "start_drag", "close", "on_top:true", "on_top:false"}));
}

TEST_F(BridgeTest, EmittedEventsComeBackToThePageBeforeTheReply) {
    // The page hears its own event without having listened for it, and the event arrives ahead of
    // the reply to the emit.
    bridge.handle(origin, R"({"id":7,"op":"emit","event":"sayfa-olayi","payload":{"a":1}})");
    bridge.handle(origin, R"({"id":8,"op":"emit","event":"kapatma-istegi","payload":true})");
    // Listening to this event is allowed, although sending it from the page is refused in the next
    // test.
    bridge.handle(origin, R"({"id":10,"op":"listen","event":"guncelleme-ilerleme"})");
    const std::vector<Json> expected = {
        {{"kind", "event"}, {"event", "sayfa-olayi"}, {"payload", {{"a", 1}}}},
        {{"kind", "reply"}, {"id", 7}, {"ok", true}, {"value", nullptr}},
        {{"kind", "event"}, {"event", "kapatma-istegi"}, {"payload", true}},
        {{"kind", "reply"}, {"id", 8}, {"ok", true}, {"value", nullptr}},
        {{"kind", "reply"}, {"id", 10}, {"ok", true}, {"value", nullptr}},
    };
    EXPECT_EQ(page.messages, expected);
}

// What the page may not do even through its own interface: speak for the shell, send more than
// the bridge reads, or call faster than it answers. Each is refused with its reason, unread where
// reading is the cost, and none reaches a command or the page's listeners.
TEST_F(BridgeTest, RefusesTheShellsOwnEventsOversizedMessagesAndCallsBeyondTheRate) {
    // The note alone is as long as the limit, so the text around it pushes the message over.
    // `not_yansit` is not in this fixture's table, yet the expected error is the size, which shows
    // that the size is checked before the command is looked up.
    const std::string oversized = R"({"id":4,"op":"invoke","cmd":"not_yansit","args":{"not":")" +
                                  std::string(max_message_bytes, 'x') + R"("}})";
    const struct {
        std::string message;
        const char* error;  // nullptr: dropped, no answer
        const char* code = "izin-yok";
    } cases[] = {
        {R"({"id":1,"op":"emit","event":"servis-durumu","payload":{"durum":"hazir","nesil":9}})",
         "Kabuğun olayı sayfadan gönderilemez: servis-durumu"},
        {R"({"id":1,"op":"emit","event":"hbys-aktar","payload":false})", "Kabuğun olayı sayfadan gönderilemez: hbys-aktar"},
        {R"({"id":1,"op":"emit","event":"mikrofon"})", "Kabuğun olayı sayfadan gönderilemez: mikrofon"},
        {R"({"id":1,"op":"emit","event":"hbys-kisayol-yok"})", "Kabuğun olayı sayfadan gönderilemez: hbys-kisayol-yok"},
        {R"({"id":1,"op":"emit","event":"mikrofon-kisayol-yok"})",
         "Kabuğun olayı sayfadan gönderilemez: mikrofon-kisayol-yok"},
        {R"({"id":1,"op":"emit","event":"guncelleme-ilerleme","payload":50})",
         "Kabuğun olayı sayfadan gönderilemez: guncelleme-ilerleme"},
        {oversized, "Mesaj çok büyük: en fazla 4 MiB", "mesaj-cok-buyuk"},
        {"{\"op\":\"invoke\",\"id\":4" + oversized.substr(7), nullptr},  // no id to answer first
        {oversized.substr(1), nullptr},  // not even an object
    };
    for (const auto& c : cases) {
        page.messages.clear();
        bridge.handle(origin, c.message);
        // The two dropped cases are cut from `oversized`. `substr(7)` removes the opening brace
        // and the id, so that `op` can be put in front; `substr(1)` removes only the brace. An
        // oversized message is answered only if its id can be read from the start of the text.
        if (!c.error) {
            // Only the first 60 characters are printed, since some of these messages are over 4
            // MiB long.
            EXPECT_TRUE(page.messages.empty()) << c.message.substr(0, 60);
            continue;
        }
        ASSERT_EQ(page.messages.size(), 1u) << c.message.substr(0, 60);
        EXPECT_EQ(page.messages[0]["error"], c.error);
        EXPECT_EQ(page.messages[0]["code"], c.code);
        EXPECT_EQ(page.messages[0]["ok"], false);
    }
    EXPECT_TRUE(invoked.empty());

    // The rate: the calls of one second beyond the limit are refused, the next second is free again.
    now += std::chrono::seconds(5);
    page.messages.clear();
    // With a limit of 100 this makes 102 calls, ids 0 to 101, in the same instant. The first 100
    // run and the last two are refused, but all 102 get a reply, the last one with id 101.
    for (int i = 0; i < max_calls_per_second + 2; ++i) {
        bridge.handle(origin, R"({"id":)" + std::to_string(i) + R"(,"op":"invoke","cmd":"guncelleme_kontrol"})");
    }
    ASSERT_EQ(page.messages.size(), static_cast<std::size_t>(max_calls_per_second + 2));
    EXPECT_EQ(invoked.size(), static_cast<std::size_t>(max_calls_per_second));
    EXPECT_EQ(page.messages.back(), (Json{{"kind", "reply"}, {"id", max_calls_per_second + 1}, {"ok", false},
                                          {"error", "Çok fazla çağrı: saniyede en fazla 100"}, {"code", "cok-fazla-cagri"}}));
    // At 999 ms after the burst a call is still refused, and at exactly 1000 ms it passes. Window
    // operations count against the same limit as commands.
    now += std::chrono::milliseconds(999);
    EXPECT_EQ(send({{"id", 1}, {"op", "minimize"}})["ok"], false);
    now += std::chrono::milliseconds(1);
    EXPECT_EQ(send({{"id", 1}, {"op", "minimize"}})["ok"], true);
}

// Where the platform cannot name the sending frame, only messages that begin with the top frame's
// key are read; the rest are dropped unanswered, so that no answer reaches a call of the top frame's.
TEST_F(BridgeTest, WithAFrameKeyOnlyTheTopFramesMessagesAreRead) {
    // The four messages below have no key, a key with a wrong last character, the key after the
    // id, and a space after the key. The last two are valid JSON with the right key, so the match
    // is on the raw opening text, not on the parsed field.
    bridge.require_frame_key("0123abcd");
    const std::string messages[] = {
        R"({"id":1,"op":"minimize"})",
        R"({"frame":"0123abce","id":1,"op":"minimize"})",
        R"({"id":1,"frame":"0123abcd","op":"minimize"})",
        R"({"frame":"0123abcd" ,"id":1,"op":"minimize"})",
    };
    for (const std::string& message : messages) bridge.handle(origin, message);
    EXPECT_TRUE(page.messages.empty());
    EXPECT_TRUE(window.calls.empty());

    bridge.handle(origin, R"({"frame":"0123abcd","id":2,"op":"minimize"})");
    EXPECT_EQ(window.calls, std::vector<std::string>{"minimize"});
    // The spaces push the message over the limit. Its id directly follows the key, so it can still
    // be found and the refusal is answered.
    bridge.handle(origin, R"({"frame":"0123abcd","id":3,"op":"invoke","cmd":"x")" + std::string(max_message_bytes, ' ') + "}");
    ASSERT_EQ(page.messages.size(), 2u);
    EXPECT_EQ(page.messages[1]["id"], 3);
    EXPECT_EQ(page.messages[1]["code"], "mesaj-cok-buyuk");
}

TEST(ShellEvents, EveryEventTheShellSendsIsOneThePageCannotSend) {
    // The constants are used rather than their text, so changing an event's name without
    // `shell_event` knowing the new one fails here.
    for (std::string_view event : {service_status_event, update::progress_event}) {
        EXPECT_TRUE(access::shell_event(event)) << event;
    }
    EXPECT_FALSE(access::shell_event(close_request_event));  // the page's own close button raises it too
}

// A mirrored note stays hidden while its page lives, is released by `page_lost`, and is handed out
// once. Null means there is nothing to recover, while an object means a page was lost, even if its
// note is empty.
TEST(NoteKeeper, ALostPageGetsItsLastNoteBackOnce) {
    CommandTable commands;
    NoteKeeper note_keeper;
    // Both commands work on the same keeper: one stores the note, the other gives it back.
    commands.add({{"not_yansit", {"not"}, mirror_note_command(note_keeper)},
                  {"not_kurtar", {}, recover_note_command(note_keeper)}});
    FakeWindow window;
    FakePage page;
    PageNotices notices{page};
    // No clock is passed here, but the seven calls below stay far under the 100 allowed in a
    // second.
    Bridge bridge{origin, commands, window, page, notices};
    auto call = [&](const Json& message) {
        page.messages.clear();
        bridge.handle(origin, message.dump());
        return page.messages.at(0);
    };
    auto recover = [&] { return call({{"id", 1}, {"op", "invoke"}, {"cmd", "not_kurtar"}})["value"]; };
    auto mirror = [&](const char* note) {
        return call({{"id", 2}, {"op", "invoke"}, {"cmd", "not_yansit"}, {"args", {{"not", note}}}});
    };
    NoteKeeper* keeper = &note_keeper;

    EXPECT_EQ(recover(), Json()) << "nothing after a normal start";
    mirror("<div>eski</div>");
    mirror("<div>son</div>");
    EXPECT_EQ(recover(), Json()) << "nothing while the page lives";
    // Releases only the last mirrored note; each mirror replaces the one before, so "eski" is
    // gone.
    keeper->page_lost();
    // The next page crashes before it has mirrored anything: the note still waits for a page.
    keeper->page_lost();
    EXPECT_EQ(recover(), (Json{{"not", "<div>son</div>"}}));
    EXPECT_EQ(recover(), Json()) << "given back once";

    // The note has already been given back and no new one was mirrored, so this loss yields an
    // empty text instead of the old note again.
    keeper->page_lost();
    EXPECT_EQ(recover(), (Json{{"not", ""}})) << "an empty note still says the page was lost";
}

TEST_F(BridgeTest, CommandAnswersFromAnotherThreadOrNeverStillReachThePage) {
    // Holds a copy of the reply after its handler has returned, which keeps that call open.
    CommandReply kept;
    commands.add({{"guncelleme_kur", {}, [&](const Json&, CommandReply reply) { kept = reply; }},
                  {"guncelleme_kontrol", {}, [](const Json&, CommandReply) { /* drops its reply */ }}});
    bridge.handle(origin, R"({"id":11,"op":"invoke","cmd":"guncelleme_kur"})");
    bridge.handle(origin, R"({"id":12,"op":"invoke","cmd":"guncelleme_kontrol"})");
    // The call with id 11 came first but is still held in `kept`, so it has no message yet. The
    // handler for id 12 let go of its reply unanswered, and the bridge reports that at once, so
    // the page is not left waiting.
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.messages[0], (Json{{"kind", "reply"}, {"id", 12}, {"ok", false},
                                      {"error", "guncelleme_kontrol yanıt vermedi"}, {"code", "yanit-yok"}}));
    kept.reject("Ag hatasi");
    kept.resolve(1);  // a second answer is ignored
    ASSERT_EQ(page.messages.size(), 2u);
    // A rejection with plain text carries no `code` field, unlike the coded one in the next test.
    EXPECT_EQ(page.messages[1], (Json{{"kind", "reply"}, {"id", 11}, {"ok", false}, {"error", "Ag hatasi"}}));
}

// The page words a coded failure itself; the code travels beside the shell's own text.
TEST_F(BridgeTest, ACodedFailureReachesThePageWithItsCodeAndText) {
    commands.add({"panoya_kopyala", {"text"}, [](const Json&, CommandReply reply) {
                      reply.reject(clipboard_failure(ClipboardError::busy));
                  }});
    EXPECT_EQ(send({{"id", 14}, {"op", "invoke"}, {"cmd", "panoya_kopyala"}, {"args", {{"text", "x"}}}}),
              (Json{{"kind", "reply"}, {"id", 14}, {"ok", false}, {"code", "pano-mesgul"},
                    {"error", clipboard_error_text(ClipboardError::busy)}}));
}

TEST_F(BridgeTest, AThrowingCommandRejectsWithItsDescription) {
    // The unanswered reply is dropped here as well, but the page gets one message with the
    // exception's text and `komut-hatasi`, not `yanit-yok`.
    commands.add({"guncelleme_kontrol", {}, [](const Json&, CommandReply) -> void { throw std::runtime_error("disk dolu"); }});
    const Json reply = send({{"id", 13}, {"op", "invoke"}, {"cmd", "guncelleme_kontrol"}});
    EXPECT_EQ(reply["code"], "komut-hatasi");
    EXPECT_EQ(reply["error"], "disk dolu");
}

TEST(ShellEvents, InvalidUtf8InAPayloadIsReplacedNotThrown) {
    FakePage page;
    PageNotices events(page);
    // The byte 0xFF never occurs in valid UTF-8. It is replaced by U+FFFD, the bytes EF BF BD, and
    // the rest of the text stays as it was.
    events.emit("hbys-aktar", "\xff ok");
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.messages[0]["payload"], "\xEF\xBF\xBD ok");
}

}  // namespace
}  // namespace kalemo
