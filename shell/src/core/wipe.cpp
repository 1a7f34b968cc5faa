#include "core/wipe.hpp"

#include <cstring>

namespace kalemo {

namespace {

// NOTE: a call through a volatile pointer cannot be proven to be memset, so it is never removed as a
// dead store; the empty assembly statement also tells the compiler that the memory is read.
void* (*const volatile zero_memory)(void*, int, std::size_t) = std::memset;

}  // namespace

void wipe(void* data, std::size_t size) {
    if (!data || size == 0) return;
    zero_memory(data, 0, size);
#if defined(__GNUC__) || defined(__clang__)
    __asm__ __volatile__("" : : "r"(data) : "memory");
#endif
}

void wipe(std::string& text) {
    text.resize(text.capacity());
    wipe(text.data(), text.size());
    text.clear();
}

void wipe(std::optional<std::string>& text) {
    if (text) wipe(*text);
    text.reset();
}

void wipe(Json& value) {
    if (value.is_string()) {
        wipe(value.get_ref<std::string&>());
    } else if (value.is_structured()) {
        // An object's keys cannot be changed in place; they are the bridge's names, never the note.
        for (Json& item : value) wipe(item);
    }
    value = nullptr;
}

}  // namespace kalemo
