// The note journal on Windows: its key wrapped with DPAPI for this user and unwrapped again, and the
// file it writes holding nothing of the note as text.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "os/windows/win32_dpapi_keys.hpp"
#include "os/windows/win32_journal_file.hpp"
#include "test_support.hpp"

namespace kalemo {
namespace {

// Takes a random key through DpapiKeys and a sealed note through Win32JournalFile, checking each
// way back. The two meet in the handle: keep() returns the wrapped key as a string, seal_entry()
// stores it in the entry, and read_entry_header() gives it back so that find() can recover the
// key. The file alone is therefore enough for this user to open the note.
const std::string note = "<div class=\"transcript-block\" data-meta=\"09:41 · Mikrofon\">Sağ alt kadranda hassasiyet</div>";

TEST(Win32Journal, TheKeyIsWrappedWithDpapiAndUnwrappedAgain) {
    win32::DpapiKeys keys;
    const JournalKey key = JournalKey::random();
    const std::optional<std::string> wrapped = keys.keep(key);
    ASSERT_TRUE(wrapped);
    // The length is passed explicitly because a random key may hold a zero byte, which would cut a
    // C string short.
    const std::string raw(reinterpret_cast<const char*>(key.data()), JournalKey::size);
    EXPECT_EQ(wrapped->find(raw), std::string::npos);

    const std::optional<JournalKey> unwrapped = keys.find(*wrapped);
    ASSERT_TRUE(unwrapped);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(unwrapped->data()), JournalKey::size), raw);
    // Bytes that are no wrapped key must come back as an empty optional, not as some key.
    EXPECT_FALSE(keys.find("not a wrapped key"));
}

TEST(Win32Journal, TheFileHoldsTheSealedNoteOnlyAndOpensWithTheUnwrappedKey) {
    const std::filesystem::path folder = testing::temp_file("journal");
    win32::Win32JournalFile file((folder / "not").wstring());
    win32::DpapiKeys keys;
    const JournalKey key = JournalKey::random();
    const std::string handle = *keys.keep(key);

    ASSERT_TRUE(file.replace(seal_entry(key, handle, std::chrono::system_clock::now(), note)));
    std::ifstream in(folder / "not", std::ios::binary);
    const std::string on_disk((std::istreambuf_iterator<char>(in)), {});
    // Closed before file.remove() below, since Windows can refuse to delete a file while a stream
    // holds it open.
    in.close();
    EXPECT_EQ(on_disk.find("hassasiyet"), std::string::npos);
    EXPECT_EQ(on_disk.find("transcript-block"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "not.yeni"));

    const std::optional<std::string> read = file.read();
    ASSERT_TRUE(read);
    const std::optional<EntryHeader> header = read_entry_header(*read);
    ASSERT_TRUE(header);
    // The handle comes from the entry read back, not from the local variable, so this also proves
    // that the header kept it intact.
    const std::optional<JournalKey> unwrapped = keys.find(header->handle);
    ASSERT_TRUE(unwrapped);
    EXPECT_EQ(open_entry(*unwrapped, *read), note);

    file.remove();
    EXPECT_FALSE(file.read());
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kalemo
