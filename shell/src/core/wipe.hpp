#pragma once
// Overwrites memory that held the note before it is given back, so that a crash dump or the swap
// file does not keep freed copies. The writes are made so that the optimiser cannot drop them.
#include <cstddef>
#include <optional>
#include <string>

#include "core/shell_api.hpp"

namespace kalemo {

void wipe(void* data, std::size_t size);
// The whole buffer (its capacity, not only its length); the string is left empty.
void wipe(std::string& text);
void wipe(std::optional<std::string>& text);
// Every string in the value, keys and nested values included; the value is left null.
void wipe(Json& value);

// Wipes the texts it was given when the scope ends, on every way out of it.
class WipeOnExit {
public:
    WipeOnExit(std::string& text, std::optional<std::string>& other) : text_(&text), other_(&other) {}
    explicit WipeOnExit(std::optional<std::string>& other) : other_(&other) {}
    ~WipeOnExit() {
        if (text_) wipe(*text_);
        if (other_) wipe(*other_);
    }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::string* text_ = nullptr;
    std::optional<std::string>* other_ = nullptr;
};

}  // namespace kalemo
