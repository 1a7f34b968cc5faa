#pragma once
// The Windows clipboard as Unicode text (CF_UNICODETEXT), opened with a hidden window of the shell as
// owner and retried while another program holds it. Patient text carries the formats that keep it
// out of Win+V history and the cloud clipboard. An offer is rendered only when a program asks for
// it (WM_RENDERFORMAT), and only for a program its gate admits, judged by the process of the window
// that has the clipboard open; a refused reader finds no text. Text goes with CF_LOCALE Turkish, so
// that an older program reading CF_TEXT gets ğ, ş, ı and İ in the Turkish code page.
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

    std::optional<ClipboardText> read_text() override;
    std::optional<ClipboardError> set_text(const std::string& text, Sensitivity sensitivity) override;
    std::optional<ClipboardError> offer_text(const std::string& text, ReadGate admit, ReadHandler on_read) override;
    void withdraw() override;

private:
    bool open();
    std::optional<ClipboardError> place_text(const std::string& text, Sensitivity sensitivity, ReadGate admit,
                                             ReadHandler on_read);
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
    ReadGate admit_;       // who may have an offer rendered
    ReadHandler on_read_;  // each rendering of an offer is told
};

// The registered formats that mark clipboard content as private.
inline constexpr wchar_t exclude_from_monitoring_format[] = L"ExcludeClipboardContentFromMonitorProcessing";
inline constexpr wchar_t history_format[] = L"CanIncludeInClipboardHistory";
inline constexpr wchar_t cloud_format[] = L"CanUploadToCloudClipboard";
// The locale placed beside the text: Turkish.
inline constexpr LCID turkish_locale = 0x041F;

}  // namespace kalemo::win32
