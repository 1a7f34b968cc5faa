#pragma once
// The page's life in the window `main`, written once for every platform. The OS layer reports what
// happened (a document started, the system asks to close, the page's process was lost, a message
// arrived) and does what it is told through the window control and page channel it hands over.
// Everything here runs on the window thread, except `events()`, which any thread may use.
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/bridge.hpp"
#include "core/command_table.hpp"
#include "core/note_keeper.hpp"
#include "core/page_notices.hpp"

namespace kalemo {

inline constexpr std::string_view page_lost_line = "Kalemo sayfasinin sureci sona erdi; sayfa yeniden yukleniyor";

// A page that stops answering: a long transcription or a garbage collection pause passes within one
// report of the runtime (which repeats it about every 15 s while the page stays hung); the page is
// taken as lost, and loaded again with its note offered back, only at the third report in a row,
// about half a minute of a hung page. Meanwhile the window says so, as the page cannot.
inline constexpr int unresponsive_reports_to_reload = 3;
inline constexpr std::string_view hung_page_notice =
    "Kalemo şu an yanıt vermiyor; bekleniyor. Yanıt gelmezse sayfa, notunuz korunarak yeniden açılacak.";

// What the window does on a report that the page does not answer.
enum class HungPage {
    show_notice,   // the first report of a spell: show `hung_page_notice`
    keep_waiting,  // the notice stays
    reloaded,      // taken as a lost page process: the notice goes
};

class PageHost {
public:
    // `errors` receives the line of a lost page process.
    explicit PageHost(const CommandTable& commands, std::ostream& errors = std::cerr);
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    // Runs once, when the first document starts: the product's set-up, which therefore finishes
    // before the page's first message is handled.
    void on_first_document(std::function<void()> set_up) { set_up_ = std::move(set_up); }

    // Once the window and its web view exist. `origin` is the platform's page origin; the page's
    // messages from any other origin are dropped. The parts must stay until `detach`.
    void attach(std::string origin, WindowControl& window, PageChannel& page);
    // Where the platform cannot name the frame that sent a message: only messages that begin with
    // `key`, which the top frame's bridge script alone knows, are read. Before or after `attach`.
    void require_frame_key(std::string key);
    // The window is gone: whatever is still sent to the page goes nowhere.
    void detach();

    // A new document has started loading; the first one sets the program up.
    void document_started();
    // The system asks to close the window (its close button, Alt+F4, the taskbar). True when the
    // window is to close now: no page listens, the page did not acknowledge the last question, or
    // the page itself is closing. Otherwise the page has been asked, and decides.
    bool close_requested();
    // The page's process ended: its note waits for the next page, which is loaded again.
    void page_process_lost();
    // The page's process does not answer (reported again while it stays so).
    HungPage page_unresponsive();
    // The page showed it runs (a message, a new process): true when that ends a spell of reports
    // that it did not answer, so that the window takes its notice down.
    bool page_answers();
    // A message the document posted; `origin` is the document's.
    void message_arrived(std::string_view origin, std::string_view message);

    // The shell events and notices into the page, from any thread.
    EventSink& events() { return notices_; }
    NoteKeeper& note_keeper() { return note_keeper_; }
    // What a document starting now runs before its own scripts, besides the bridge script.
    std::string document_script() { return notices_.document_script(); }

private:
    // The OS's parts as the bridge and the notices see them: nothing before `attach` or after
    // `detach`, and the page's own close remembered.
    class Relay final : public WindowControl, public PageChannel {
    public:
        void minimize() override;
        void close() override;
        void set_always_on_top(bool on) override;
        void start_drag() override;
        void deliver(std::string message) override;
        void set_document_script(std::string script) override;
        void reload() override;

        void attach(WindowControl& window, PageChannel& page);
        void detach();
        bool page_closing() const { return page_closing_; }

    private:
        std::mutex lock_;  // the page channel is used from any thread
        WindowControl* window_ = nullptr;
        PageChannel* page_ = nullptr;
        std::optional<std::string> script_;  // set before the channel was there
        bool page_closing_ = false;
    };

    const CommandTable& commands_;
    std::ostream& errors_;
    Relay relay_;
    PageNotices notices_{relay_};
    std::optional<Bridge> bridge_;
    NoteKeeper note_keeper_;
    std::function<void()> set_up_;
    std::string frame_key_;
    bool documents_started_ = false;
    int unresponsive_reports_ = 0;  // in a row
};

}  // namespace kalemo
