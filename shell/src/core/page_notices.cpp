/*
 * Turns events, notices and questions into JSON messages for the page channel. Notices are
 * numbered and kept by name, so a later listener or a new document still gets the latest one,
 * while plain events are sent and forgotten. Notices and questions are sent with the lock held, so
 * the channel must not call back into these locked methods while it takes a message or script.
 */
#include "core/page_notices.hpp"

namespace kalemo {

namespace {

// Output is ASCII with invalid UTF-8 replaced, so a bad byte in a payload does not throw and a raw
// U+2028 cannot end up in the script that carries the text.
std::string to_text(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

}  // namespace

std::string page_delivery_script(const std::string& message) {
    return "window.__kalemoBridge&&window.__kalemoBridge.receive(" + message + ");";
}

void PageNotices::emit(const std::string& event, const Json& payload) {
    page_.deliver(to_text(Json{{"kind", "event"}, {"event", event}, {"payload", payload}}));
}

void PageNotices::deliver_notice(const std::string& event, const Notice& notice) {
    page_.deliver(
        to_text(Json{{"kind", "event"}, {"event", event}, {"payload", notice.payload}, {"seq", notice.number}}));
}

// Under the lock, so that a notice sent to a new listener never overtakes a newer one, and the
// document script never lags behind what was delivered.
void PageNotices::notify(const std::string& event, const Json& payload) {
    std::lock_guard guard(lock_);
    // Numbers run across names: notices A, B, A get 1, 2, 3, and the third replaces the first.
    Notice& notice = notices_[event] = Notice{payload, ++last_number_};
    if (listening_.contains(event)) deliver_notice(event, notice);
    page_.set_document_script(known_script());
}

std::string PageNotices::document_script() {
    std::lock_guard guard(lock_);
    return known_script();
}

std::string PageNotices::known_script() const {
    Json known = Json::object();
    for (const auto& [name, kept] : notices_) known[name] = Json{{"seq", kept.number}, {"payload", kept.payload}};
    return "window.__kalemoKnown=" + to_text(known) + ";";
}

void PageNotices::ask(const std::string& event) {
    std::lock_guard guard(lock_);
    asked_[event] = true;
    page_.deliver(to_text(Json{{"kind", "event"}, {"event", event}, {"payload", nullptr}, {"ask", true}}));
}

void PageNotices::heard(std::string_view event) {
    std::lock_guard guard(lock_);
    if (auto it = asked_.find(event); it != asked_.end()) it->second = false;
}

bool PageNotices::unanswered(std::string_view event) {
    std::lock_guard guard(lock_);
    auto it = asked_.find(event);
    return it != asked_.end() && it->second;
}

void PageNotices::listened(const std::string& event) {
    std::lock_guard guard(lock_);
    // Only the step from 0 to 1 sends the kept notice; a second listener in the same document does
    // not trigger it again.
    if (++listening_[event] != 1) return;
    if (auto it = notices_.find(event); it != notices_.end()) deliver_notice(event, it->second);
}

void PageNotices::unlistened(std::string_view event) {
    std::lock_guard guard(lock_);
    auto it = listening_.find(event);
    // Erased at zero because listening() tests only whether the entry exists.
    if (it != listening_.end() && --it->second <= 0) listening_.erase(it);
}

bool PageNotices::listening(std::string_view event) {
    std::lock_guard guard(lock_);
    return listening_.contains(event);
}

void PageNotices::document_started() {
    std::lock_guard guard(lock_);
    // The notices and their numbering stay, as the new document learns them from its script.
    listening_.clear();
    asked_.clear();
}

}  // namespace kalemo
