/*
 * Ties the OS layer's window and page to the bridge, the notices and the note keeper. Platform
 * events come in through PageHost, and calls back out pass through Relay, which drops them while
 * nothing is attached but keeps the latest document script for the page to come. The count of
 * unanswered reports decides when a hung page is treated as lost.
 */
#include "core/page_host.hpp"

#include <utility>

#include "core/support_log.hpp"

namespace kalemo {

PageHost::PageHost(const CommandTable& commands, std::ostream& errors) : commands_(commands), errors_(errors) {}

void PageHost::attach(std::string origin, WindowControl& window, PageChannel& page) {
    relay_.attach(window, page);
    bridge_.emplace(std::move(origin), commands_, relay_, relay_, notices_);
    // The bridge has just been built anew, so a key given earlier has to be set on it here.
    if (!frame_key_.empty()) bridge_->require_frame_key(frame_key_);
}

void PageHost::require_frame_key(std::string key) {
    frame_key_ = std::move(key);
    if (bridge_) bridge_->require_frame_key(frame_key_);
}

void PageHost::detach() { relay_.detach(); }

void PageHost::document_started() {
    notices_.document_started();
    if (documents_started_) return;
    // Set before the call, so a document that starts during the set-up does not run it twice.
    documents_started_ = true;
    if (set_up_) set_up_();
}

bool PageHost::close_requested() {
    if (relay_.page_closing()) return true;
    const std::string event(close_request_event);
    // A first request asks and returns false; a second one before the page's acknowledgement
    // returns true, so a stuck page cannot hold the window open.
    if (!notices_.listening(event) || notices_.unanswered(event)) return true;
    notices_.ask(event);
    return false;
}

void PageHost::page_process_lost() {
    unresponsive_reports_ = 0;
    errors_ << page_lost_line << std::endl;
    log_line(LogLine::page_lost());
    // Done before the reload, so that the new page's first mirror cannot replace the note being
    // saved.
    note_keeper_.page_lost();
    // Forgets the dead page's listeners: a close request that comes before the new page listens
    // goes through at once.
    notices_.document_started();
    relay_.reload();
}

HungPage PageHost::page_unresponsive() {
    // Reports 1, 2 and 3 give show_notice, keep_waiting and reloaded; the loss resets the count,
    // so the next report starts a new spell.
    if (++unresponsive_reports_ >= unresponsive_reports_to_reload) {
        page_process_lost();
        return HungPage::reloaded;
    }
    return unresponsive_reports_ == 1 ? HungPage::show_notice : HungPage::keep_waiting;
}

bool PageHost::page_answers() { return std::exchange(unresponsive_reports_, 0) > 0; }

void PageHost::message_arrived(std::string_view origin, std::string_view message) {
    if (bridge_) bridge_->handle(origin, message);
}

void PageHost::Relay::attach(WindowControl& window, PageChannel& page) {
    std::lock_guard guard(lock_);
    window_ = &window;
    page_ = &page;
    if (script_) page_->set_document_script(std::move(*std::exchange(script_, std::nullopt)));
}

void PageHost::Relay::detach() {
    std::lock_guard guard(lock_);
    window_ = nullptr;
    page_ = nullptr;
}

void PageHost::Relay::minimize() {
    if (window_) window_->minimize();
}

// The page has asked what it needed to: the close it asks for passes without another question.
void PageHost::Relay::close() {
    page_closing_ = true;
    if (window_) window_->close();
}

void PageHost::Relay::set_always_on_top(bool on) {
    if (window_) window_->set_always_on_top(on);
}

void PageHost::Relay::start_drag() {
    if (window_) window_->start_drag();
}

void PageHost::Relay::deliver(std::string message) {
    std::lock_guard guard(lock_);
    if (page_) page_->deliver(std::move(message));
}

void PageHost::Relay::set_document_script(std::string script) {
    std::lock_guard guard(lock_);
    if (page_) page_->set_document_script(std::move(script));
    else script_ = std::move(script);
}

void PageHost::Relay::reload() {
    if (page_) page_->reload();
}

}  // namespace kalemo
