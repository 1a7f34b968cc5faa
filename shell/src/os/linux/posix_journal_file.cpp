/*
 * Keeps the journal's bytes in one private file at path_ and puts failed writes and removals on
 * stderr and in the support log. Reading logs nothing: a missing, unreadable or oversized file
 * gives the same empty result.
 */
#include "os/linux/posix_journal_file.hpp"

#include <cstring>
#include <iostream>

#include "core/os_error.hpp"
#include "core/support_log.hpp"
#include "os/linux/posix_private_file.hpp"

namespace kalemo::linux_os {

namespace {

// The journal holds one note, which a physician keeps under a few hundred kilobytes.
constexpr std::size_t largest_journal_file = 64 * 1024 * 1024;

void log_failure(const char* what, int code) {
    std::cerr << "Kalemo not gunlugu " << what << ": " << describe(OsError{code, std::strerror(code)}) << '\n';
    log_line(LogLine::failure(LogCode("not-gunlugu"), LogCode("dosya"), code));
}

}  // namespace

std::optional<std::string> PosixJournalFile::read() {
    return read_private_file(path_, largest_journal_file).bytes;
}

bool PosixJournalFile::replace(std::string_view bytes) {
    // make_parents stays false, so only the last folder is made; a missing parent fails as
    // "klasor".
    const auto failure = replace_private_file(path_, bytes);
    if (!failure) return true;
    // As a string_view the step is compared by its text; two const char* would compare addresses.
    const std::string_view step = failure->step;
    log_failure(step == "klasor" ? "klasoru olusturulamadi" : step == "yazma" ? "yazilamadi" : "yerine konamadi",
                failure->error);
    return false;
}

void PosixJournalFile::remove() {
    if (const int error = remove_private_file(path_)) log_failure("silinemedi", error);
}

}  // namespace kalemo::linux_os
