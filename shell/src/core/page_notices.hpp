#pragma once
// What the page in the window hears from the shell: events for whoever listens now, notices that
// cannot be lost, and questions the page is expected to acknowledge. Which events the current
// document listens to is counted here, as its bridge messages say.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/shell_api.hpp"

namespace kalemo {

// Delivers messages into the page of the window `main`. Implemented by each OS's web view.
class PageChannel {
public:
    virtual ~PageChannel() = default;
    // One message (a JSON text) into the current document. Any thread; delivered in the order sent.
    // A message may hold the note: the channel wipes its copies once delivered.
    virtual void deliver(std::string message) = 0;
    // A script that every later document runs before its own scripts, beside the bridge script;
    // it replaces the one set before. Any thread.
    virtual void set_document_script(std::string script) = 0;
    // Loads the page again (its process was lost). Window thread.
    virtual void reload() = 0;
};

// The JavaScript that hands a message to the injected page script.
std::string page_delivery_script(const std::string& message);

class PageNotices final : public EventSink {
public:
    explicit PageNotices(PageChannel& page) : page_(page) {}

    void emit(const std::string& event, const Json& payload) override;
    // Kept with a number that grows with every notice, so the page script hears each one once
    // even when it reaches it twice (with the document and on listening).
    void notify(const std::string& event, const Json& payload) override;

    // Sends `event` as a question that the page script acknowledges on receipt ("heard").
    void ask(const std::string& event);
    void heard(std::string_view event);
    // Whether the last question under `event` is still without its acknowledgement.
    bool unanswered(std::string_view event);

    // The document's listeners, as its messages register and drop them. The first listener of a
    // notice's name is sent the notice.
    void listened(const std::string& event);
    void unlistened(std::string_view event);
    bool listening(std::string_view event);

    // A new document starts without listeners and without questions.
    void document_started();

    // The notices known now, as the script a new document runs first: `window.__kalemoKnown`.
    std::string document_script();

private:
    struct Notice {
        Json payload;
        std::uint64_t number;
    };
    void deliver_notice(const std::string& event, const Notice& notice);
    std::string known_script() const;  // under the lock

    PageChannel& page_;
    std::mutex lock_;
    std::map<std::string, Notice, std::less<>> notices_;
    std::uint64_t last_number_ = 0;
    std::map<std::string, int, std::less<>> listening_;
    std::map<std::string, bool, std::less<>> asked_;
};

}  // namespace kalemo
