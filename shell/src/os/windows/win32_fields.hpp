#pragma once
// The transfer's receipt on Windows: the focused element read through UI Automation, which Win32
// controls, Chromium, Edge, Firefox, Office and LibreOffice all answer. The reads run on a thread of
// their own (UI Automation wants its clients off the thread of a window it may be asked about, and a
// hung program must not hold the window loop): the window thread waits for each at most
// `field_read_wait`, and while an earlier read has not come back the answer is "nothing".
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/delivery.hpp"

namespace kalemo::win32 {

inline constexpr std::chrono::milliseconds field_read_wait{250};

class UiaFields final : public FieldReader {
public:
    // Reads the focused element of a program, on the reader's thread.
    using Read = std::function<std::optional<FocusedField>(const Program& program)>;
    // Run first on the reader's thread, with COM started there: the function that reads, or an
    // empty one where the system cannot read (no UI Automation). It is dropped on that thread too.
    using Start = std::function<Read()>;

    explicit UiaFields(Start start);
    ~UiaFields() override;
    UiaFields(const UiaFields&) = delete;
    UiaFields& operator=(const UiaFields&) = delete;

    bool ready() const { return ready_; }
    std::optional<FocusedField> focused_field(const Program& program) override;

private:
    void serve(Start start, std::promise<bool>& started);

    std::mutex lock_;
    std::condition_variable changed_;
    std::optional<Program> job_;
    bool reading_ = false;   // a read is under way on the reader's thread
    bool waiting_ = false;   // the window thread waits for its answer
    bool answered_ = false;
    std::optional<FocusedField> answer_;
    bool stopping_ = false;
    bool ready_ = false;
    std::thread thread_;
};

// The reader over the system's UI Automation; nothing where it cannot be created.
std::unique_ptr<FieldReader> ui_automation_fields();

}  // namespace kalemo::win32
