// The page's life in the window as every platform's window and web view report it to the page host,
// against a fake window and page: the close, documents, a lost or hung page process and the notices.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/note_keeper.hpp"
#include "core/page_host.hpp"

namespace kalemo {
namespace {

// Runs the page host against one object that plays both window and page and logs what it is told
// as text. The table cases feed short action lines to act, which turns them into host calls or
// page messages, and compare the log after each step. The log is emptied between steps, while the
// host's state carries over, so the order of steps within a case matters. The separate tests at
// the end cover the error output, detaching and the frame key.
constexpr const char* origin = "kalemo://localhost";

// What the window and the page were told, one line each, in order.
struct Seen : WindowControl, PageChannel {
    std::vector<std::string> lines;
    void minimize() override { lines.push_back("window minimize"); }
    void close() override { lines.push_back("window close"); }
    void set_always_on_top(bool) override {}
    void start_drag() override {}
    void deliver(std::string text) override {
        const Json message = Json::parse(text);
        if (message["kind"] == "reply") {
            // Replies without a value are left out of the log, so a step such as listen can expect
            // an empty result although its message was answered.
            if (!message["value"].is_null()) lines.push_back("reply " + message["value"].dump());
            return;
        }
        std::string line = "event " + message["event"].get<std::string>();
        if (!message["payload"].is_null()) line += " " + message["payload"].dump();
        if (message.contains("seq")) line += " #" + message["seq"].dump();
        if (message.contains("ask")) line += " ask";
        lines.push_back(line);
    }
    void set_document_script(std::string script) override { lines.push_back("script " + script); }
    void reload() override { lines.push_back("reload"); }
};

// An empty expectation is a check too: nothing worth logging reached the window or the page.
struct Step {
    std::string action;
    std::string seen;  // what followed, lines joined by "; "
};

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct Case {
    const char* name;
    std::vector<Step> steps;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type; without it a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class PageHostRules : public ::testing::TestWithParam<Case> {
protected:
    PageHostRules() {
        commands.add({{"not_yansit", {"not"}, mirror_note_command(host.note_keeper())},
                      {"not_kurtar", {}, recover_note_command(host.note_keeper())}});
        // Logs when the callback runs, which shows that a second document does not set things up
        // again.
        host.on_first_document([this] { seen.lines.push_back("set-up"); });
        host.attach(origin, seen, seen);
    }

    void post(const Json& message) {
        // Works on a copy and gives it the next number, so that no two calls of a case share an
        // id.
        Json sent = message;
        sent["id"] = ++calls;
        host.message_arrived(origin, sent.dump());
    }

    // One action as an OS or the page would take it.
    void act(const std::string& action) {
        std::istringstream words(action);
        std::string verb, event, rest;
        words >> verb >> event;
        // Takes the remainder of the line with its spaces, as a JSON payload needs. A mirrored
        // note is read as the single word before it, so a note in the table cannot contain spaces.
        std::getline(words >> std::ws, rest);
        if (verb == "listen" || verb == "unlisten" || verb == "heard") {
            post({{"op", verb}, {"event", event}});
        } else if (verb == "system-close") {
            // Logged after the call returns, so a question sent to the page stands before the
            // outcome, as in "event kapatma-istegi ask; stays".
            seen.lines.push_back(host.close_requested() ? "closes now" : "stays");
        } else if (verb == "page-close") {
            post({{"op", "close"}});
        } else if (verb == "document") {
            host.document_started();
        } else if (verb == "lost") {
            host.page_process_lost();
        } else if (verb == "unresponsive") {
            // The third report in a row reloads inside this call, which is why "reload" comes
            // before "notice goes".
            const HungPage step = host.page_unresponsive();
            seen.lines.push_back(step == HungPage::show_notice    ? "show notice"
                                 : step == HungPage::keep_waiting ? "keep waiting"
                                                                  : "notice goes");
        } else if (verb == "answers") {
            // True when there was a notice to take down; a second answer in a row therefore logs
            // nothing.
            if (host.page_answers()) seen.lines.push_back("notice goes");
        } else if (verb == "mirror") {
            post({{"op", "invoke"}, {"cmd", "not_yansit"}, {"args", {{"not", event}}}});
        } else if (verb == "recover") {
            post({{"op", "invoke"}, {"cmd", "not_kurtar"}});
        } else if (verb == "notify") {
            host.events().notify(event, Json::parse(rest));
        } else {
            // Makes a mistyped action fail instead of passing as a step that did nothing.
            FAIL() << "unknown action " << action;
        }
    }

    // Members are built in this order: the table and the error stream must exist before the host,
    // which is constructed from them.
    CommandTable commands;
    std::ostringstream errors;
    PageHost host{commands, errors};
    Seen seen;
    int calls = 0;
};

TEST_P(PageHostRules, Hold) {
    for (const Step& step : GetParam().steps) {
        seen.lines.clear();
        act(step.action);
        std::string got;
        for (const std::string& line : seen.lines) got += (got.empty() ? "" : "; ") + line;
        // A mismatch does not end the loop, so one run shows how the later steps went as well.
        EXPECT_EQ(got, step.seen) << "after: " << step.action;
    }
}

// Notices are numbered across their names: the first hbys-kisayol-yok gets 1, the two
// servis-durumu get 2 and 3. The document script carries the latest of each name, so it ends with
// 1 and 3. Listening delivers a notice once per document: a second listen brings nothing, but
// after a new document servis-durumu comes again as #3. For hung pages the count of reports starts
// over after an answer, a reload or a lost process.
const Case cases[] = {
    {"CloseWithAListeningPageAsksItEachTime",
     {{"document", "set-up"},
      {"listen kapatma-istegi", ""},
      {"system-close", "event kapatma-istegi ask; stays"},
      {"heard kapatma-istegi", ""},
      {"system-close", "event kapatma-istegi ask; stays"}}},
    {"CloseWithNoPageListeningClosesAtOnce",
     {{"system-close", "closes now"},
      {"document", "set-up"},
      {"listen kapatma-istegi", ""},
      {"unlisten kapatma-istegi", ""},
      {"system-close", "closes now"}}},
    {"ASecondClosePassesAPageThatDidNotAcknowledgeTheFirst",
     {{"document", "set-up"},
      {"listen kapatma-istegi", ""},
      {"system-close", "event kapatma-istegi ask; stays"},
      {"system-close", "closes now"}}},
    {"ThePagesOwnCloseNeverLoopsBackIntoAQuestion",
     {{"document", "set-up"},
      {"listen kapatma-istegi", ""},
      {"page-close", "window close"},
      {"system-close", "closes now"}}},
    {"ADocumentStartedTwiceSetsUpOnceAndForgetsTheOldListeners",
     {{"document", "set-up"},
      {"listen kapatma-istegi", ""},
      {"document", ""},
      {"system-close", "closes now"}}},
    {"ALostPageProcessReloadsAndItsNoteIsOfferedOnce",
     {{"document", "set-up"},
      {"listen kapatma-istegi", ""},
      {"mirror <p>not</p>", ""},
      {"lost", "reload"},
      {"system-close", "closes now"},
      {"document", ""},
      {"recover", R"(reply {"not":"<p>not</p>"})"},
      {"recover", ""}}},
    {"ALostPageProcessWithoutANoteStillSaysThePageWasLost",
     {{"document", "set-up"}, {"lost", "reload"}, {"document", ""}, {"recover", R"(reply {"not":""})"}}},
    {"AHungPageIsWaitedForUntilTheThirdReportInARowThenReloadedWithItsNote",
     {{"document", "set-up"},
      {"mirror <p>not</p>", ""},
      {"unresponsive", "show notice"},
      {"unresponsive", "keep waiting"},
      {"unresponsive", "reload; notice goes"},
      {"document", ""},
      {"recover", R"(reply {"not":"<p>not</p>"})"},
      {"unresponsive", "show notice"}}},
    {"APageThatAnswersBetweenReportsWasOnlyBusy",
     {{"document", "set-up"},
      {"unresponsive", "show notice"},
      {"unresponsive", "keep waiting"},
      {"answers", "notice goes"},
      {"answers", ""},
      {"unresponsive", "show notice"},
      {"unresponsive", "keep waiting"},
      {"lost", "reload"},
      {"unresponsive", "show notice"}}},
    {"ANoticeBeforeThePageListensWaitsComesWithEachDocumentAndOnListening",
     {{"notify hbys-kisayol-yok null", R"(script window.__kalemoKnown={"hbys-kisayol-yok":{"payload":null,"seq":1}};)"},
      {"document", "set-up"},
      {"listen hbys-kisayol-yok", "event hbys-kisayol-yok #1"},
      {"listen hbys-kisayol-yok", ""},
      {"notify servis-durumu {\"durum\":\"hazir\"}",
       R"(script window.__kalemoKnown={"hbys-kisayol-yok":{"payload":null,"seq":1},)"
       R"("servis-durumu":{"payload":{"durum":"hazir"},"seq":2}};)"},
      {"listen servis-durumu", R"(event servis-durumu {"durum":"hazir"} #2)"},
      {"notify servis-durumu {\"durum\":\"yabanci\"}",
       R"(event servis-durumu {"durum":"yabanci"} #3; script window.__kalemoKnown={"hbys-kisayol-yok":)"
       R"({"payload":null,"seq":1},"servis-durumu":{"payload":{"durum":"yabanci"},"seq":3}};)"},
      {"document", ""},
      {"listen servis-durumu", R"(event servis-durumu {"durum":"yabanci"} #3)"}}},
};

// The empty first argument leaves out the prefix, so the tests are called PageHostRules.Hold with
// the case's name behind it.
INSTANTIATE_TEST_SUITE_P(, PageHostRules, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST(PageHost, ALostPageProcessIsWrittenDownAndNothingReachesADetachedPage) {
    CommandTable commands;
    std::ostringstream errors;
    PageHost host{commands, errors};
    Seen seen;
    host.attach(origin, seen, seen);
    host.page_process_lost();
    EXPECT_EQ(errors.str(), std::string(page_lost_line) + "\n");

    host.detach();
    // Drops the reload logged above, so that what the check finds can only come from after the
    // detaching.
    seen.lines.clear();
    host.events().emit("hbys-aktar", true);
    // With a page attached, a notice would log a document script even if nobody listens, so the
    // empty log shows that this path is cut too.
    host.events().notify("servis-durumu", Json{{"durum", "hazir"}});
    host.message_arrived(origin, R"({"id":1,"op":"minimize"})");
    EXPECT_TRUE(seen.lines.empty());
}

// The web view that needs a frame key is made before the bridge exists: the key given then holds.
TEST(PageHost, AFrameKeyGivenBeforeTheWindowIsAttachedHoldsForItsBridge) {
    CommandTable commands;
    PageHost host{commands};
    Seen seen;
    // Has to come before attach, since the order is what this test is about.
    host.require_frame_key("5e1f");
    host.attach(origin, seen, seen);
    // The origin is right but the frame key is absent, so the message is dropped.
    host.message_arrived(origin, R"({"id":1,"op":"minimize"})");
    EXPECT_TRUE(seen.lines.empty());
    host.message_arrived(origin, R"({"frame":"5e1f","id":2,"op":"minimize"})");
    // Exactly one line: the message with the key got through, and the earlier one was not held
    // back and run later.
    EXPECT_EQ(seen.lines, std::vector<std::string>{"window minimize"});
}

}  // namespace
}  // namespace kalemo
