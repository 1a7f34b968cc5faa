#pragma once
// The Windows clipboard as Unicode text (CF_UNICODETEXT), opened with a hidden window of the shell as
// owner and retried while another program holds it. Patient text carries the formats that keep it
// out of Win+V history and the cloud clipboard. An offer is rendered only when a program asks for
// it (WM_RENDERFORMAT), which tells the shell that, and whether that program is the one in front.
#include <windows.h>

#include <mutex>
#include <thread>

#include "core/clipboard.hpp"

namespace kalemo::win32 {

class Win32Clipboard final : public Clipboard {
public:
    explicit Win32Clipboard(Scheduler& scheduler);
    ~Win32Clipboard() override;
    Win32Clipboard(const Win32Clipboard&) = delete;
    Win32Clipboard& operator=(const Win32Clipboard&) = delete;

    std::optional<std::string> read_text() override;
    std::optional<ClipboardError> set_text(const std::string& text, Sensitivity sensitivity) override;
    std::optional<ClipboardError> offer_text(const std::string& text, ReadHandler on_read) override;
    void withdraw() override;

private:
    bool open();
    std::optional<ClipboardError> place_text(const std::string& text, Sensitivity sensitivity, ReadHandler on_read);
    void render(UINT format);  // owner thread
    void forget();             // owner thread: the clipboard was emptied

    Scheduler& scheduler_;
    // NOTE: EmptyClipboard sends WM_DESTROYCLIPBOARD to the current owner and waits for it. An
    // owner on the window thread would stall a restore running on its own thread whenever the
    // window thread is busy (or waits for that restore), so the owner window has a thread of its
    // own that does nothing but answer messages.
    std::thread owner_thread_;
    DWORD owner_thread_id_ = 0;
    HWND owner_ = nullptr;

    // What the shell placed last, while the clipboard holds it.
    std::mutex state_;
    bool placed_ = false;
    std::string text_;
    ReadHandler on_read_;  // set while the text waits to be rendered
};

// The registered formats that mark clipboard content as private.
inline constexpr wchar_t exclude_from_monitoring_format[] = L"ExcludeClipboardContentFromMonitorProcessing";
inline constexpr wchar_t history_format[] = L"CanIncludeInClipboardHistory";
inline constexpr wchar_t cloud_format[] = L"CanUploadToCloudClipboard";

}  // namespace kalemo::win32
