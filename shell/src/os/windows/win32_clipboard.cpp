#include "os/windows/win32_clipboard.hpp"

#include <cstring>
#include <future>
#include <tuple>
#include <utility>

#include "os/windows/win32_message_window.hpp"

#include "os/windows/win32_text.hpp"

namespace kalemo::win32 {
namespace {

struct ClipboardCloser {
    ~ClipboardCloser() { CloseClipboard(); }
};

HGLOBAL global_copy(const void* data, size_t size) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size == 0 ? 1 : size);
    if (!memory) return nullptr;
    void* target = GlobalLock(memory);
    if (!target) {
        GlobalFree(memory);
        return nullptr;
    }
    if (size) std::memcpy(target, data, size);
    GlobalUnlock(memory);
    return memory;
}

// Hands `memory` to the clipboard, which then owns it; on failure it is freed here.
bool place(UINT format, HGLOBAL memory) {
    if (!memory) return false;
    if (SetClipboardData(format, memory)) return true;
    GlobalFree(memory);
    return false;
}

void mark_private() {
    const DWORD no = 0;
    if (UINT format = RegisterClipboardFormatW(exclude_from_monitoring_format))
        place(format, global_copy(&no, sizeof no));
    if (UINT format = RegisterClipboardFormatW(history_format)) place(format, global_copy(&no, sizeof no));
    if (UINT format = RegisterClipboardFormatW(cloud_format)) place(format, global_copy(&no, sizeof no));
}

}  // namespace

Win32Clipboard::Win32Clipboard(Scheduler& scheduler) : scheduler_(scheduler) {
    std::promise<std::pair<HWND, DWORD>> created;
    auto owner = created.get_future();
    owner_thread_ = std::thread([&created] {
        MessageWindow window;
        created.set_value({window.handle(), GetCurrentThreadId()});
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    });
    std::tie(owner_, owner_thread_id_) = owner.get();
}

Win32Clipboard::~Win32Clipboard() {
    PostThreadMessageW(owner_thread_id_, WM_QUIT, 0, 0);
    owner_thread_.join();
}

bool Win32Clipboard::open() {
    // NOTE: another program may have the clipboard open, and clipboard history readers open it
    // after every change, so a refusal is retried briefly before it counts.
    return open_with_retries([this] { return OpenClipboard(owner_) != FALSE; }, scheduler_);
}

std::optional<std::string> Win32Clipboard::read_text() {
    if (!open()) return std::nullopt;
    ClipboardCloser closer;
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::nullopt;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (!data) return std::nullopt;
    const auto* text = static_cast<const wchar_t*>(GlobalLock(data));
    if (!text) return std::nullopt;
    // The block may be larger than the text, and a careless writer may leave out the final zero.
    const size_t capacity = GlobalSize(data) / sizeof(wchar_t);
    auto utf8 = to_utf8(std::wstring_view(text, wcsnlen(text, capacity)));
    GlobalUnlock(data);
    return utf8;
}

std::optional<ClipboardError> Win32Clipboard::set_text(const std::string& text, Sensitivity sensitivity) {
    // An owner window matters: emptying a clipboard opened without one leaves it with no owner,
    // and SetClipboardData may then fail.
    if (!open()) return ClipboardError::busy;
    ClipboardCloser closer;
    const auto wide = to_utf16(text);
    if (!wide) return ClipboardError::place_failed;
    HGLOBAL memory = global_copy(wide->c_str(), (wide->size() + 1) * sizeof(wchar_t));
    if (!memory) return ClipboardError::place_failed;
    EmptyClipboard();
    if (!place(CF_UNICODETEXT, memory)) return ClipboardError::place_failed;
    if (sensitivity == Sensitivity::secret) mark_private();
    return std::nullopt;
}

}  // namespace kalemo::win32
