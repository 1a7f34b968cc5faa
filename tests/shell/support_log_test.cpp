// The log for hospital IT: capped and rotated once, a line never split, and no note text, room code
// or key in it whatever a caller hands over.
#include <gtest/gtest.h>

#include <type_traits>

#include "core/support_log.hpp"

namespace kalemo {
namespace {

struct Files {
    std::string current, before;
    int rotations = 0;
};

class FakeLogFiles final : public LogFiles {
public:
    explicit FakeLogFiles(Files& files) : files_(files) {}
    std::size_t size() override { return files_.current.size(); }
    void append(std::string_view bytes) override { files_.current += bytes; }
    void rotate() override {
        files_.before = std::exchange(files_.current, {});
        ++files_.rotations;
    }
    std::string read_all() override { return files_.before + files_.current; }

private:
    Files& files_;
};

const auto noon = std::chrono::system_clock::time_point(std::chrono::milliseconds(1741953302007));

TEST(SupportLog, TheFileIsCappedAndRotatedOnceKeepingTheRecentLinesWhole) {
    Files files;
    // A line is 25 bytes of time, the kind and its fields.
    const std::size_t line = 25 + std::string("servis durum=hazir nesil=1\n").size();
    SupportLog log(std::make_unique<FakeLogFiles>(files), 3 * line, [] { return noon; });
    for (int i = 0; i < 3; ++i) log.write(LogLine::service_state(LogCode("hazir"), 1));
    EXPECT_EQ(files.rotations, 0);
    EXPECT_EQ(files.current.size(), 3 * line);
    for (int i = 0; i < 7; ++i) log.write(LogLine::service_state(LogCode("hazir"), 1));
    // Ten lines in files of three: the current file and the one before it stay, older ones go.
    EXPECT_EQ(files.rotations, 3);
    EXPECT_EQ(files.before.size(), 3 * line);
    EXPECT_EQ(files.current.size(), line);
    EXPECT_EQ(log.recent().substr(0, line), "2025-03-14T11:55:02.007Z servis durum=hazir nesil=1\n");
    EXPECT_EQ(log.recent().size(), 4 * line);
}

TEST(SupportLog, ALineLongerThanTheCapStillGoesWholeIntoAFileOfItsOwn) {
    Files files;
    SupportLog log(std::make_unique<FakeLogFiles>(files), 10, [] { return noon; });
    log.write(LogLine::page_lost());
    log.write(LogLine::stopped());
    EXPECT_EQ(files.before, "2025-03-14T11:55:02.007Z sayfa-kayboldu\n");
    EXPECT_EQ(files.current, "2025-03-14T11:55:02.007Z kapandi\n");
}

// The only text a line takes is a code: what a note, a room code or a key looks like is written
// as "?", and no line kind takes a string of free text.
TEST(SupportLog, NoteTextRoomCodesAndKeysNeverReachTheFile) {
    static_assert(!std::is_constructible_v<LogLine, std::string>);
    static_assert(!std::is_convertible_v<std::string, LogCode>);
    Files files;
    SupportLog log(std::make_unique<FakeLogFiles>(files), log_file_cap, [] { return noon; });
    const std::string secrets[] = {
        "Hasta ateşli, 38 derece",
        "sol alt kadranda hassasiyet",
        "<div class=\"transcript-block\">defans</div>",
        "oda=K7M2-Q9XP",
        "http://bilgi:islem@10.0.0.1:3128",
        "ilk satir\nikinci satir",
        std::string(41, 'a'),
        "",
    };
    for (const auto& secret : secrets) {
        log.write(LogLine::failure(LogCode(secret), LogCode(secret), 5));
        log.write(LogLine::service_state(LogCode(secret), 2));
        log.write(LogLine::update_step(LogCode(secret), LogCode(secret)));
        log.write(LogLine::policy_refused(LogCode(secret)));
        log.write(LogLine::key_not_taken(LogCode(secret)));
        log.write(LogLine::started(LogCode(secret), LogCode(secret)));
    }
    for (const auto& secret : secrets) {
        if (secret.size() > 3) {
            EXPECT_EQ(files.current.find(secret), std::string::npos) << secret;
        }
    }
    for (const char* word : {"Hasta", "hassasiyet", "transcript", "K7M2", "islem", "ikinci"}) {
        EXPECT_EQ(files.current.find(word), std::string::npos) << word;
    }
    EXPECT_NE(files.current.find(" hata yer=? kod=? os-hatasi=5\n"), std::string::npos);

    // The program's own codes go in as they are.
    log.write(LogLine::failure(LogCode("guncelleme_kur"), LogCode("imza-gecersiz")));
    log.write(LogLine::started(LogCode("1.4.0-beta.2+7"), LogCode("linux-x11")));
    EXPECT_NE(files.current.find(" hata yer=guncelleme_kur kod=imza-gecersiz\n"), std::string::npos);
    EXPECT_NE(files.current.find(" basladi surum=1.4.0-beta.2+7 sistem=linux-x11\n"), std::string::npos);
}

}  // namespace
}  // namespace kalemo
