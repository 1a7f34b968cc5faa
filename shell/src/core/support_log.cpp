/*
 * Turns program events into text lines of fixed form and appends them to size-capped files. A
 * caller builds a LogLine, whose text fields have passed through LogCode, and hands it to
 * log_line, which passes it to the installed SupportLog to be stamped and stored. One lock guards
 * which log is installed, another the files of each log.
 */
#include "core/support_log.hpp"

#include <ctime>
#include <utility>

namespace kalemo {
namespace {

bool code_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '+' ||
           c == '_' || c == '-';
}

std::string timestamp(std::chrono::system_clock::time_point at) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // Adding 1000 and dropping the first digit pads the milliseconds to three places: 7 becomes
    // 1007, then "007".
    return std::string(text, n) + "." + std::to_string(1000 + ms % 1000).substr(1) + "Z";
}

std::mutex installed_lock;
std::shared_ptr<SupportLog> installed;

}  // namespace

LogCode::LogCode(std::string_view code) {
    bool fits = !code.empty() && code.size() <= 40;
    for (const char c : code) fits = fits && code_character(c);
    // One character outside the set, or a 41st byte, replaces the whole code rather than
    // shortening it: "F8" stays, while "oda 12" has a space and becomes "?". An empty code does
    // too, so no field is left blank.
    text_ = fits ? std::string(code) : "?";
}

LogLine LogLine::started(LogCode version, LogCode os) {
    return LogLine("basladi surum=" + version.text() + " sistem=" + os.text());
}
LogLine LogLine::policy_refused(LogCode name) { return LogLine("ilke-alinmadi ad=" + name.text()); }
LogLine LogLine::service_state(LogCode state, int generation) {
    return LogLine("servis durum=" + state.text() + " nesil=" + std::to_string(generation));
}
LogLine LogLine::service_exited(int status, long long restart_in_ms) {
    return LogLine("servis-kapandi cikis=" + std::to_string(status) + " yeniden-ms=" + std::to_string(restart_in_ms));
}
LogLine LogLine::service_not_started(int os_error) {
    return LogLine("servis-baslatilamadi os-hatasi=" + std::to_string(os_error));
}
LogLine LogLine::key_not_taken(LogCode key) { return LogLine("kisayol-alinamadi tus=" + key.text()); }
LogLine LogLine::page_lost() { return LogLine("sayfa-kayboldu"); }
LogLine LogLine::update_step(LogCode command, LogCode step) {
    return LogLine("guncelleme komut=" + command.text() + " adim=" + step.text());
}
// An `os_error` of 0 leaves the os-hatasi field out.
LogLine LogLine::failure(LogCode where, LogCode code, int os_error) {
    return LogLine("hata yer=" + where.text() + " kod=" + code.text() +
                   (os_error ? " os-hatasi=" + std::to_string(os_error) : std::string()));
}
LogLine LogLine::support_bundle_written() { return LogLine("destek-paketi yazildi"); }
LogLine LogLine::stopped() { return LogLine("kapandi"); }

SupportLog::SupportLog(std::unique_ptr<LogFiles> files, std::size_t cap, Clock clock)
    : files_(std::move(files)), cap_(cap), clock_(std::move(clock)) {}

void SupportLog::write(const LogLine& line) {
    const std::string text = timestamp(clock_()) + " " + line.text() + "\n";
    // Held over the size check, the rotation and the append, so no other thread's line comes
    // between them. With a cap of 262144 and 262100 bytes in the file, a 60-byte line rotates
    // first; a line longer than the cap goes whole into an empty file.
    std::lock_guard lock(mutex_);
    // A line is never split between the files.
    if (files_->size() > 0 && files_->size() + text.size() > cap_) files_->rotate();
    files_->append(text);
}

std::string SupportLog::recent() {
    std::lock_guard lock(mutex_);
    return files_->read_all();
}

void use_support_log(std::shared_ptr<SupportLog> log) {
    std::lock_guard lock(installed_lock);
    installed = std::move(log);
}

void log_line(const LogLine& line) {
    std::shared_ptr<SupportLog> log;
    {
        std::lock_guard lock(installed_lock);
        // The copy lets the lock go before the file is written, and keeps this log alive until
        // then if use_support_log replaces it meanwhile.
        log = installed;
    }
    if (log) log->write(line);
}

std::string recent_log() {
    std::shared_ptr<SupportLog> log;
    {
        std::lock_guard lock(installed_lock);
        log = installed;
    }
    return log ? log->recent() : std::string();
}

}  // namespace kalemo
