#include "os/windows/win32_fields.hpp"

#include <ole2.h>
#include <oleauto.h>
#include <uiautomationclient.h>

#include <cstdint>
#include <future>
#include <utility>

#include "core/wipe.hpp"
#include "os/windows/win32_text.hpp"

namespace kalemo::win32 {
namespace {

// The cross toolchain's headers carry UI Automation's identifiers but not its client interfaces:
// the few methods the receipt calls are declared here at their places in the published vtables,
// each unused method before them holding its slot.
constexpr CLSID automation_class = {0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
constexpr IID automation_interface = {0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
constexpr IID automation2_interface = {0x34723aff, 0x0c9d, 0x49d0, {0x98, 0x96, 0x7a, 0xb5, 0x2d, 0xf8, 0xcd, 0x8a}};
constexpr IID text_pattern_interface = {0x32eba289, 0x3583, 0x42c9, {0x9c, 0x59, 0x3b, 0x6d, 0x9a, 0x1e, 0x9b, 0x6a}};
constexpr TEXTATTRIBUTEID read_only_attribute = 40015;  // UIA_IsReadOnlyAttributeId

// IUIAutomation2's put_ConnectionTimeout and put_TransactionTimeout, after IUIAutomation's 55
// methods and each one's getter.
constexpr std::size_t connection_timeout_slot = 61;
constexpr std::size_t transaction_timeout_slot = 63;

// A program that does not answer gives up the connection after this long; one call (the text of a
// long document) after the second.
constexpr DWORD connection_timeout_ms = 250;
constexpr DWORD transaction_timeout_ms = 1000;
// A document's text is read up to this many characters.
constexpr int max_field_chars = 1 << 20;

struct UiaTextRange : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE unused_3() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_4() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_5() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_6() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_7() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_8() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAttributeValue(TEXTATTRIBUTEID attribute, VARIANT* value) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE unused_10() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_11() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* text) = 0;  // 12
};

struct UiaTextPattern : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE unused_3() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_4() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_5() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_6() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentRange(UiaTextRange** range) = 0;  // 7
};

struct UiaElement : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE unused_3() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_4() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_5() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_6() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_7() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_8() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_9() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(PROPERTYID property, VARIANT* value) = 0;  // 10
    virtual HRESULT STDMETHODCALLTYPE unused_11() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_12() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_13() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(PATTERNID pattern, REFIID interface_id, void** object) = 0;  // 14
};

struct UiaAutomation : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE unused_3() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_4() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_5() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_6() = 0;
    virtual HRESULT STDMETHODCALLTYPE unused_7() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(UiaElement** element) = 0;  // 8
};

// One reference, released with the holder.
template <typename Interface>
struct Held {
    Interface* pointer;
    Held() : pointer(nullptr) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (pointer) pointer->Release();
    }
    Interface* operator->() const { return pointer; }
    explicit operator bool() const { return pointer != nullptr; }
};

struct Variant {
    VARIANT value;
    Variant() { VariantInit(&value); }
    ~Variant() { VariantClear(&value); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

std::optional<bool> bool_of(const VARIANT& value) {
    if (value.vt != VT_BOOL) return std::nullopt;
    return value.boolVal != VARIANT_FALSE;
}

// The text of a BSTR, whose memory is wiped before it is freed: it may hold patient text.
std::string take_text(BSTR text) {
    if (!text) return {};
    const UINT length = SysStringLen(text);
    std::string utf8 = to_utf8(std::wstring_view(text, length)).value_or(std::string());
    wipe(text, length * sizeof(wchar_t));
    SysFreeString(text);
    return utf8;
}

std::optional<bool> bool_property(UiaElement* element, PROPERTYID property) {
    Variant value;
    if (FAILED(element->GetCurrentPropertyValue(property, &value.value))) return std::nullopt;
    return bool_of(value.value);
}

std::optional<FocusedField> read_focused(UiaAutomation* automation, const Program& program) {
    Held<UiaElement> element;
    const HRESULT found = automation->GetFocusedElement(&element.pointer);
    if (FAILED(found) || !element) return std::nullopt;
    {
        // The focus may have moved on to another program since the keys.
        Variant process;
        if (FAILED(element->GetCurrentPropertyValue(UIA_ProcessIdPropertyId, &process.value)) ||
            process.value.vt != VT_I4 || static_cast<std::uint64_t>(process.value.lVal) != program.id)
            return std::nullopt;
    }
    // A password field shows no text to compare.
    if (bool_property(element.pointer, UIA_IsPasswordPropertyId) == true) return std::nullopt;
    FocusedField field;
    if (bool_property(element.pointer, UIA_IsValuePatternAvailablePropertyId) == true) {
        field.editable = bool_property(element.pointer, UIA_ValueIsReadOnlyPropertyId) != true;
        Variant value;
        if (SUCCEEDED(element->GetCurrentPropertyValue(UIA_ValueValuePropertyId, &value.value)) &&
            value.value.vt == VT_BSTR) {
            field.text = take_text(std::exchange(value.value.bstrVal, nullptr));
            value.value.vt = VT_EMPTY;
        }
        return field;
    }
    if (bool_property(element.pointer, UIA_IsTextPatternAvailablePropertyId) == true) {
        // A document (a word processor's, a rich editor's): its whole text, unless it is read-only.
        Held<UiaTextPattern> pattern;
        Held<UiaTextRange> range;
        if (FAILED(element->GetCurrentPatternAs(UIA_TextPatternId, text_pattern_interface,
                                                reinterpret_cast<void**>(&pattern.pointer))) ||
            !pattern || FAILED(pattern->get_DocumentRange(&range.pointer)) || !range)
            return std::nullopt;
        Variant read_only;
        field.editable = !(SUCCEEDED(range->GetAttributeValue(read_only_attribute, &read_only.value)) &&
                           bool_of(read_only.value) == true);
        BSTR text = nullptr;
        if (FAILED(range->GetText(max_field_chars, &text))) return std::nullopt;
        field.text = take_text(text);
        return field;
    }
    // A button, a label, a list: nothing the paste could have gone into.
    return field;
}

void set_timeout(IUnknown* automation2, std::size_t slot, DWORD milliseconds) {
    using Setter = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, DWORD);
    const Setter* table = *reinterpret_cast<const Setter* const*>(automation2);
    table[slot](automation2, milliseconds);
}

UiaFields::Read open_automation() {
    UiaAutomation* automation = nullptr;
    if (FAILED(CoCreateInstance(automation_class, nullptr, CLSCTX_INPROC_SERVER, automation_interface,
                                reinterpret_cast<void**>(&automation))) ||
        !automation)
        return nullptr;
    // Windows 8 and later: without these a hung program holds a call for 20 s.
    IUnknown* automation2 = nullptr;
    if (SUCCEEDED(automation->QueryInterface(automation2_interface, reinterpret_cast<void**>(&automation2))) &&
        automation2) {
        set_timeout(automation2, connection_timeout_slot, connection_timeout_ms);
        set_timeout(automation2, transaction_timeout_slot, transaction_timeout_ms);
        automation2->Release();
    }
    std::shared_ptr<UiaAutomation> held(automation, [](UiaAutomation* object) { object->Release(); });
    return [held](const Program& program) { return read_focused(held.get(), program); };
}

}  // namespace

UiaFields::UiaFields(Start start) {
    std::promise<bool> started;
    auto ready = started.get_future();
    thread_ = std::thread([this, start = std::move(start), started = std::move(started)]() mutable {
        serve(std::move(start), started);
    });
    ready_ = ready.get();
}

UiaFields::~UiaFields() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void UiaFields::serve(Start start, std::promise<bool>& started) {
    // UI Automation's clients belong in the multithreaded apartment, off every window's thread.
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    Read read = start();
    started.set_value(static_cast<bool>(read));
    std::unique_lock guard(lock_);
    while (read) {
        changed_.wait(guard, [this] { return stopping_ || job_.has_value(); });
        if (stopping_) break;
        const Program program = *std::exchange(job_, std::nullopt);
        reading_ = true;
        guard.unlock();
        std::optional<FocusedField> field = read(program);
        guard.lock();
        reading_ = false;
        if (waiting_) {
            answer_ = std::move(field);
            answered_ = true;
            changed_.notify_all();
        } else if (field) {
            wipe(field->text);  // the window thread stopped waiting for it
        }
    }
    guard.unlock();
    read = nullptr;
    if (com) CoUninitialize();
}

std::optional<FocusedField> UiaFields::focused_field(const Program& program) {
    if (!ready_ || program.by != Program::By::process) return std::nullopt;
    std::unique_lock guard(lock_);
    // A read that has not come back means a program that does not answer: it is not asked again.
    if (reading_ || job_) return std::nullopt;
    job_ = program;
    waiting_ = true;
    answered_ = false;
    changed_.notify_all();
    const bool answered = changed_.wait_for(guard, field_read_wait, [this] { return answered_; });
    waiting_ = false;
    if (!answered) {
        job_.reset();
        return std::nullopt;
    }
    answered_ = false;
    return std::exchange(answer_, std::nullopt);
}

std::unique_ptr<FieldReader> ui_automation_fields() {
    auto fields = std::make_unique<UiaFields>(open_automation);
    if (!fields->ready()) return nullptr;
    return fields;
}

}  // namespace kalemo::win32
