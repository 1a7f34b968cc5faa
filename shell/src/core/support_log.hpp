#pragma once
// The program's log for hospital IT: start-up, the service's state, update steps and failures with
// their codes, in a size-capped file per user that rotates once (the current file and one before
// it). A line is one of a fixed set of kinds whose fields are numbers and codes only, so that no
// note text, room code or key can reach the file: a code is a short token the program made
// ("hazir", "F8", "indirme-hatasi"); anything else is written as "?".
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kalemo {

// A token of letters, digits, '.', '+', '_' and '-', at most 40 bytes (ASCII only).
class LogCode {
public:
    explicit LogCode(std::string_view code);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

class LogLine {
public:
    static LogLine started(LogCode version, LogCode os);
    static LogLine policy_refused(LogCode name);
    static LogLine service_state(LogCode state, int generation);
    static LogLine service_exited(int status, long long restart_in_ms);
    static LogLine service_not_started(int os_error);
    static LogLine key_not_taken(LogCode key);
    static LogLine page_lost();
    static LogLine update_step(LogCode command, LogCode step);
    static LogLine failure(LogCode where, LogCode code, int os_error = 0);
    static LogLine support_bundle_written();
    static LogLine stopped();
    const std::string& text() const { return text_; }

private:
    explicit LogLine(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// The log's files: the current one and the one before it.
class LogFiles {
public:
    virtual ~LogFiles() = default;
    virtual std::size_t size() = 0;
    virtual void append(std::string_view bytes) = 0;
    // The current file becomes the one before it (replacing that); a new current one starts.
    virtual void rotate() = 0;
    // The one before, then the current one.
    virtual std::string read_all() = 0;
};

inline constexpr std::size_t log_file_cap = 256 * 1024;

class SupportLog {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    explicit SupportLog(std::unique_ptr<LogFiles> files, std::size_t cap = log_file_cap,
                        Clock clock = [] { return std::chrono::system_clock::now(); });
    // Thread-safe; the time (UTC, to the millisecond) goes in front.
    void write(const LogLine& line);
    std::string recent();

private:
    std::mutex mutex_;
    std::unique_ptr<LogFiles> files_;
    std::size_t cap_;
    Clock clock_;
};

// The program's one log, where the platform has set it up; writing before that, or without one,
// does nothing.
void use_support_log(std::shared_ptr<SupportLog> log);
void log_line(const LogLine& line);
// The recent log for the support bundle ("" without one).
std::string recent_log();

}  // namespace kalemo
