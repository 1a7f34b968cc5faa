// What one write of the note's journal costs with 1,000 blocks in the note: sealing the markup, and
// the atomic replace of the file (write, fsync, rename, fsync of the folder) in a folder given on
// the command line (default: a new one under the system's temporary folder). The key is made once per
// entry, in the keyring, and is not part of a write. Prints medians and quartiles.
//
//   journal_write [folder] [runs]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/note_journal.hpp"
#include "os/linux/posix_journal_file.hpp"

using Clock = std::chrono::steady_clock;

namespace {

// Markup as the editor holds it: a header, a baseline, text with marks, for each block.
std::string note_of(int blocks) {
    std::string note;
    for (int i = 0; i < blocks; ++i) {
        const std::string text = "Hasta " + std::to_string(i) +
                                 ". dakikada değerlendirildi, ateşi 38,2, tansiyon 120/80, nabız 96, solunum rahat.";
        note += "<div class=\"transcript-block\" data-meta=\"09:41 · Mikrofon\" data-baseline=\"" + text + "\">" +
                "Hasta " + std::to_string(i) + ". dakikada <mark class=\"uncertain\" title=\"Whisper bu kelimeden " +
                "emin değil\">değerlendirildi</mark>, ateşi 38,2, tansiyon 120/80, nabız 96, solunum rahat.</div>";
    }
    return note;
}

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))]; };
    std::printf("%-34s median %7.3f ms   quartiles %7.3f – %7.3f ms   max %7.3f ms\n", what, at(0.5), at(0.25),
                at(0.75), ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path folder = argc > 1 && *argv[1] ? std::filesystem::path(argv[1])
                                            : std::filesystem::temp_directory_path() /
                                                  ("kalemo-journal-bench-" + std::to_string(::getpid()));
    const int runs = argc > 2 ? std::atoi(argv[2]) : 50;
    std::filesystem::create_directories(folder);
    kalemo::linux_os::PosixJournalFile file((folder / "not").string());

    const std::string note = note_of(1000);
    const kalemo::JournalKey key = kalemo::JournalKey::random();
    const std::string handle = "00000000-0000-4000-8000-000000000000";
    std::vector<double> seal_ms, replace_ms, total_ms;
    std::size_t entry_size = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const std::string entry = kalemo::seal_entry(key, handle, std::chrono::system_clock::now(), note);
        const auto sealed = Clock::now();
        file.replace(entry);
        const auto written = Clock::now();
        entry_size = entry.size();
        seal_ms.push_back(std::chrono::duration<double, std::milli>(sealed - start).count());
        replace_ms.push_back(std::chrono::duration<double, std::milli>(written - sealed).count());
        total_ms.push_back(std::chrono::duration<double, std::milli>(written - start).count());
    }
    file.remove();
    if (argc <= 1) std::filesystem::remove_all(folder);

    std::printf("journal write, 1,000 blocks: note %zu bytes, entry %zu bytes, %d runs\n", note.size(), entry_size,
                runs);
    report("seal (XChaCha20-Poly1305)", seal_ms);
    report("atomic replace (fsync, rename)", replace_ms);
    report("one write", total_ms);
    std::sort(total_ms.begin(), total_ms.end());
    std::printf("at most one write a second: the journal's own thread busy %.1f %% of the time (median)\n",
                total_ms[total_ms.size() / 2] / 10.0);
    return 0;
}
