#include "os/windows/win32_journal_file.hpp"

#include <windows.h>

#include <iostream>

#include "os/windows/win32_error.hpp"
#include "os/windows/win32_private_file.hpp"

namespace kalemo::win32 {

namespace {

// The journal holds one note, which a physician keeps under a few hundred kilobytes.
constexpr std::size_t largest_journal_file = 64 * 1024 * 1024;

void log_failure(const char* what, DWORD code) {
    std::cerr << "Kalemo not gunlugu " << what << ": " << describe(os_error(code)) << '\n';
}

}  // namespace

std::optional<std::string> Win32JournalFile::read() { return read_private_file(path_, largest_journal_file).bytes; }

bool Win32JournalFile::replace(std::string_view bytes) {
    // Kept out of the search index: the note is encrypted, but its name need not be listed.
    const auto failure = replace_private_file(path_, bytes, FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (!failure) return true;
    const std::string_view step = failure->step;
    log_failure(step == "klasor" ? "klasoru olusturulamadi" : step == "yazma" ? "yazilamadi" : "yerine konamadi",
                failure->error);
    return false;
}

void Win32JournalFile::remove() {
    if (const DWORD code = remove_private_file(path_)) log_failure("silinemedi", code);
}

std::wstring journal_path() { return local_kalemo_path(L"not-gunlugu\\not"); }

}  // namespace kalemo::win32
