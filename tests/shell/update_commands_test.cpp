
#include <gtest/gtest.h>

#include "core/update_commands.hpp"
#include "update_fakes.hpp"

using namespace kalemo;
using namespace kalemo::update;
using namespace kalemo::test;

namespace {

constexpr const char* feed = "https://feed.example/latest.json";
constexpr const char* package_url = "https://feed.example/kalemo-0.2.0.run";

// Declaration order matters: make_settings runs while context is being built and uses key and
// temp, and the fakes need journal first.
struct UpdateCommandsTest : ::testing::Test {
    TestKey key;
    FakeHttp http;
    Journal journal;
    FakeLauncher launcher{journal};
    FakeService service{journal};
    RecordingEvents events{journal};
    Pending pending;
    std::optional<std::string> env;
    // The test's name is part of the path, so tests running side by side do not share a directory.
    std::filesystem::path temp = std::filesystem::temp_directory_path() /
                                 ("kalemo-commands-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // env is read through a function at each call, so a test can change it after construction.
    // Exit is only written to the journal, which keeps the test process running.
    UpdateContext context{make_settings(), http, launcher, service, events, pending, [this] { return env; },
                          [this] { journal.add("exit"); }};
    // At 1000 bytes, every ten bytes are one percent, which makes the expected progress easy to
    // work out.
    const std::string package = std::string(1000, 'p');

    Settings make_settings() {
        std::filesystem::create_directories(temp);
        Settings s;
        // Tests answer only the first address. When that answer is missing too, the error from the
        // mirror is the one reported.
        s.endpoints = {feed, "https://mirror.example/latest.json"};
        s.public_key = key.public_key();
        s.current_version = "0.1.12";
        s.platform_keys = {"linux-x86_64"};
        s.package_file_name = "kalemo-setup.run";
        s.temp_root = temp;
        return s;
    }
    void TearDown() override { std::filesystem::remove_all(temp); }

    // Builds the feed by joining text without escaping, so the arguments must not contain quotes
    // or backslashes.
    void serve_release(const std::string& version, const std::string& body, const std::string& signature) {
        http.answers[feed] = {.body = R"({"version":")" + version + R"(","platforms":{"linux-x86_64":{"url":")" +
                                      package_url + R"(","signature":")" + signature + R"("}}})"};
        http.answers[package_url] = {.body = body};
    }
    // The signature covers the version text as well as the package bytes.
    void serve_signed_release() { serve_release("0.2.0", package, key.sign(package, "version:0.2.0")); }
};

std::string text(const CommandOutcome& outcome) {
    if (auto* error = std::get_if<CommandError>(&outcome)) return "rejected: " + error->detail;
    return std::get<Json>(outcome).dump();
}

}  // namespace

TEST_F(UpdateCommandsTest, CheckRemembersWhatItFound) {
    serve_signed_release();
    EXPECT_EQ(text(guncelleme_kontrol(context)), R"({"version":"0.2.0"})");
    EXPECT_EQ(text(guncelleme_kontrol(context)), R"({"version":"0.2.0"})");
    // Signing is repeated here for the comparison, which relies on equal input giving an equal
    // signature. Taking also empties pending, so the next step checks again first.
    EXPECT_EQ(pending.take(), (Update{"0.2.0", package_url, key.sign(package, "version:0.2.0")}));

    // A later check without a newer release empties what an earlier one found.
    guncelleme_kontrol(context);
    // Status 204 means that there is no newer release: a success with a null result, unlike a
    // failed request.
    http.answers[feed] = {.status = 204};
    EXPECT_EQ(text(guncelleme_kontrol(context)), "null");
    EXPECT_EQ(pending.take(), std::nullopt);

    // A failed check keeps it.
    serve_signed_release();
    guncelleme_kontrol(context);
    http.answers.clear();
    EXPECT_EQ(text(guncelleme_kontrol(context)), "rejected: Could not resolve host: https://mirror.example/latest.json");
    EXPECT_TRUE(pending.take());
}

TEST_F(UpdateCommandsTest, TheEnvironmentAddressReplacesTheFeedOnlyWhenItIsOne) {
    // An empty first_request means that the command must fail before it contacts any server.
    struct Case {
        std::optional<std::string> value;
        std::string outcome;
        std::string first_request;
    } cases[] = {
        {"https://127.0.0.1:8443/latest.json", "rejected: Could not resolve host: https://127.0.0.1:8443/latest.json",
         "https://127.0.0.1:8443/latest.json"},
        {"http://127.0.0.1:8443/latest.json", "rejected: " + std::string(https_required), ""},
        {"not an address", R"({"version":"0.2.0"})", feed},
        {std::string("https://h\xff\xfe/latest.json"), R"({"version":"0.2.0"})", feed},
        {std::nullopt, R"({"version":"0.2.0"})", feed},
    };
    for (const auto& c : cases) {
        // The fake server is shared by all cases, so requests left from the previous one would be
        // taken for this one's.
        http.requests.clear();
        serve_signed_release();
        env = c.value;
        EXPECT_EQ(text(guncelleme_kontrol(context)), c.outcome) << c.value.value_or("(unset)");
        EXPECT_EQ(http.requests.empty() ? "" : http.requests[0].url, c.first_request);
        // A usable address replaces the whole list, so the mirror is not tried after it fails.
        if (!c.first_request.empty() && c.first_request != feed) {
            EXPECT_EQ(http.requests.size(), 1u);
        }
    }
}

TEST_F(UpdateCommandsTest, InstallStopsTheServiceOnlyAfterVerificationThenHandsOver) {
    serve_signed_release();
    // 1000 bytes in pieces of 300 arrive as 300, 600, 900 and 1000, hence the four progress events
    // of 30, 60, 90 and 100.
    http.answers[package_url].chunk = 300;
    guncelleme_kontrol(context);

    EXPECT_EQ(text(guncelleme_kur(context)), "null");
    EXPECT_EQ(journal.entries, (std::vector<std::string>{"guncelleme-ilerleme", "guncelleme-ilerleme", "guncelleme-ilerleme",
                                                         "guncelleme-ilerleme", "stop", "launch", "exit"}));
    EXPECT_EQ(events.payloads, (std::vector<Json>{30, 60, 90, 100}));
    // The contents the launcher saw, which shows that the package was complete on disk when it was
    // started.
    EXPECT_EQ(launcher.launched_contents, package);
    EXPECT_TRUE(std::filesystem::exists(launcher.launched_path)) << "the installer owns the package now";
    EXPECT_EQ(pending.take(), std::nullopt);
}

TEST_F(UpdateCommandsTest, ProgressIsSentForEachNewWholePercent) {
    struct Case {
        const char* what;
        FakeHttp::Answer answer;
        std::vector<Json> payloads;
    };
    // One byte of 1000 is 0.1 percent and rounds down to 0, so the list starts at 0. The thousand
    // pieces give 101 events because a repeated percent is not sent.
    std::vector<Json> every_percent;
    for (int i = 0; i <= 100; ++i) every_percent.push_back(i);
    std::string bytes(1000, 'x');
    // Without a total size there is no percentage to send, but the install must still succeed.
    const Case cases[] = {
        {"300, 300, 400", {.body = bytes, .chunks = {300, 300, 400}}, {30, 60, 100}},
        {"one byte at a time", {.body = bytes, .chunk = 1}, every_percent},
        {"no Content-Length", {.body = bytes, .send_length = false, .chunk = 10}, {}},
    };
    for (const auto& c : cases) {
        events.payloads.clear();
        serve_release("0.2.0", bytes, key.sign(bytes, "version:0.2.0"));
        http.answers[package_url] = c.answer;
        guncelleme_kontrol(context);
        EXPECT_EQ(text(guncelleme_kur(context)), "null") << c.what;
        EXPECT_EQ(events.payloads, c.payloads) << c.what;
    }
}

TEST_F(UpdateCommandsTest, AFailedDownloadLeavesTheServiceAloneAndNothingPending) {
    std::string tampered = package;
    // The length stays the same and only one byte differs, so nothing but the signature can reveal
    // the change.
    tampered[0] = 'q';
    serve_release("0.2.0", tampered, key.sign(package, "version:0.2.0"));
    guncelleme_kontrol(context);

    EXPECT_EQ(text(guncelleme_kur(context)), "rejected: The signature verification failed");
    // The first attempt took the pending update even though it failed, so another install needs a
    // new check.
    EXPECT_EQ(text(guncelleme_kur(context)), "rejected: " + std::string(nothing_pending));
    EXPECT_EQ(std::count(journal.entries.begin(), journal.entries.end(), "stop"), 0);
    EXPECT_EQ(std::count(journal.entries.begin(), journal.entries.end(), "launch"), 0);
    // The rejected download must not stay on disk.
    EXPECT_TRUE(std::filesystem::is_empty(temp));
}

TEST_F(UpdateCommandsTest, AFailedInstallerStartRestartsTheServiceAndRemovesThePackage) {
    serve_signed_release();
    guncelleme_kontrol(context);
    launcher.failure = "Permission denied (os error 13)";

    EXPECT_EQ(text(guncelleme_kur(context)), "rejected: Permission denied (os error 13)");
    // Only the last three entries matter, as progress events come before them. Ending in "start"
    // also shows that the program did not go on to exit.
    std::vector<std::string> tail(journal.entries.end() - 3, journal.entries.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"stop", "launch", "start"}));
    EXPECT_TRUE(std::filesystem::is_empty(temp));
    EXPECT_EQ(pending.take(), std::nullopt);
}

TEST_F(UpdateCommandsTest, TheInstitutionsPolicyDecidesTheFeedWhetherToCheckAndWhetherToInstall) {
    // Updates off: nothing is asked and nothing stays pending.
    serve_signed_release();
    pending.replace(Update{"0.2.0", package_url, "sig"});
    context.settings.updates_off = true;
    EXPECT_EQ(text(guncelleme_kontrol(context)), "null");
    EXPECT_TRUE(http.requests.empty());
    EXPECT_EQ(pending.take(), std::nullopt);
    context.settings.updates_off = false;

    // The institution's feed: the environment's address is not asked.
    context.settings.endpoints_fixed = true;
    env = "https://elsewhere.example/latest.json";
    EXPECT_EQ(text(guncelleme_kontrol(context)), R"({"version":"0.2.0"})");
    ASSERT_EQ(http.requests.size(), 1u);
    EXPECT_EQ(http.requests[0].url, feed);

    // A machine-wide installation without rights: nothing downloaded, the service untouched, and
    // the release still pending for when rights come.
    context.settings.install_route = InstallRoute::waits_for_it;
    EXPECT_EQ(text(guncelleme_kur(context)), "rejected: " + std::string(update_waits_for_it));
    EXPECT_EQ(http.requests.size(), 1u);
    EXPECT_TRUE(journal.entries.empty());
    EXPECT_NE(pending.take(), std::nullopt);
}
