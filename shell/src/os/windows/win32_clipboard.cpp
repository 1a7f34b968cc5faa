#include "os/windows/win32_clipboard.hpp"

#include <cstring>
#include <future>
#include <tuple>
#include <utility>

#include "os/windows/win32_keys.hpp"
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

void place_locale() { place(CF_LOCALE, global_copy(&turkish_locale, sizeof turkish_locale)); }

}  // namespace

Win32Clipboard::Win32Clipboard(Scheduler& scheduler) : scheduler_(scheduler) {
    std::promise<std::pair<HWND, DWORD>> created;
    auto owner = created.get_future();
    owner_thread_ = std::thread([this, &created] {
        MessageWindow window;
        window.on(WM_RENDERFORMAT, [this](WPARAM format, LPARAM) { render(static_cast<UINT>(format)); });
        // NOTE: asked to render everything before the owner goes, the shell renders nothing: patient
        // text is not left behind for whoever reads the clipboard after the program.
        window.on(WM_RENDERALLFORMATS, [](WPARAM, LPARAM) {});
        window.on(WM_DESTROYCLIPBOARD, [this](WPARAM, LPARAM) { forget(); });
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

std::optional<ClipboardText> Win32Clipboard::read_text() {
    // Our own text is answered from memory: reading it through the clipboard would render an offer.
    {
        std::lock_guard guard(state_);
        if (placed_ && GetClipboardOwner() == owner_) return ClipboardText{text_, admit_ ? Sensitivity::secret : Sensitivity::normal};
    }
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
    if (!utf8) return std::nullopt;
    // A password manager's secret carries the same mark as our note, and keeps it when it comes back.
    const UINT hidden = RegisterClipboardFormatW(exclude_from_monitoring_format);
    const bool secret = hidden && IsClipboardFormatAvailable(hidden);
    return ClipboardText{std::move(*utf8), secret ? Sensitivity::secret : Sensitivity::normal};
}

std::optional<ClipboardError> Win32Clipboard::set_text(const std::string& text, Sensitivity sensitivity) {
    return place_text(text, sensitivity, nullptr, nullptr);
}

std::optional<ClipboardError> Win32Clipboard::offer_text(const std::string& text, ReadGate admit, ReadHandler on_read) {
    return place_text(text, Sensitivity::secret, std::move(admit), std::move(on_read));
}

std::optional<ClipboardError> Win32Clipboard::place_text(const std::string& text, Sensitivity sensitivity,
                                                         ReadGate admit, ReadHandler on_read) {
    // An owner window matters: emptying a clipboard opened without one leaves it with no owner,
    // and SetClipboardData may then fail.
    if (!open()) return ClipboardError::busy;
    ClipboardCloser closer;
    const auto wide = to_utf16(text);
    if (!wide) return ClipboardError::place_failed;
    HGLOBAL memory = nullptr;
    if (!admit) {
        memory = global_copy(wide->c_str(), (wide->size() + 1) * sizeof(wchar_t));
        if (!memory) return ClipboardError::place_failed;
    }
    // NOTE: EmptyClipboard makes the owner thread forget the previous text, so the lock is taken
    // only afterwards.
    EmptyClipboard();
    {
        std::lock_guard guard(state_);
        placed_ = true;
        text_ = text;
        admit_ = std::move(admit);
        on_read_ = std::move(on_read);
    }
    // A null handle is the promise to render the text when a program asks for it.
    if (!memory) {
        SetClipboardData(CF_UNICODETEXT, nullptr);  // answers null whether or not it worked
    } else if (!place(CF_UNICODETEXT, memory)) {
        std::lock_guard guard(state_);
        placed_ = false;
        return ClipboardError::place_failed;
    }
    place_locale();
    if (sensitivity == Sensitivity::secret) mark_private();
    return std::nullopt;
}

void Win32Clipboard::withdraw() {
    {
        std::lock_guard guard(state_);
        if (!placed_) return;
    }
    if (GetClipboardOwner() != owner_ || !open()) return;
    ClipboardCloser closer;
    EmptyClipboard();
}

void Win32Clipboard::render(UINT format) {
    if (format != CF_UNICODETEXT) return;
    // The program that asks has the clipboard open, under its own window when it gave one; one that
    // gave none cannot be named, and is refused.
    const HWND reader = GetOpenClipboardWindow();
    if (reader == owner_) return;
    std::string text;
    ReadGate admit;
    ReadHandler on_read;
    {
        std::lock_guard guard(state_);
        if (!placed_) return;
        text = text_;
        admit = admit_;
        on_read = on_read_;
    }
    // Not rendered, the format stays promised: the target's own later request is still asked.
    if (admit && !admit(program_of(reader))) return;
    const auto wide = to_utf16(text);
    if (!wide) return;
    SetClipboardData(CF_UNICODETEXT, global_copy(wide->c_str(), (wide->size() + 1) * sizeof(wchar_t)));
    if (!on_read) return;
    // Told on its own thread: the reader is still waiting for this message's answer.
    scheduler_.after(Millis{0}, [on_read = std::move(on_read)] { on_read(); });
}

void Win32Clipboard::forget() {
    std::lock_guard guard(state_);
    placed_ = false;
    admit_ = nullptr;
    on_read_ = nullptr;
}

}  // namespace kalemo::win32
