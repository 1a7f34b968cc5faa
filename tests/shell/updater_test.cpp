/*
 * Tests finding an update and downloading it, with FakeHttp in place of the network and a fresh
 * signing key for each test. The check tests script manifests per endpoint, then compare both the
 * outcome and the number of requests, which shows where the search stopped. The download tests
 * sign a package, serve it in chosen chunks and look at the error, the progress and the file. Both
 * build their updater from the same settings, whose temporary folder belongs to the running test
 * and must be empty again after a download.
 */
#include <gtest/gtest.h>

#include "core/updater.hpp"
#include "update_fakes.hpp"

using namespace kalemo;
using namespace kalemo::update;
using test::FakeHttp;
using test::TestKey;

namespace {

constexpr const char* first = "https://feed.example/releases/latest/download/latest.json";
constexpr const char* second = "https://kalemo.example/latest.json";
constexpr const char* package_url = "https://feed.example/kalemo-0.2.0.run";

// Both arguments are pasted in as they are, so platforms_json must be a complete JSON value and
// the version must need no escaping.
std::string manifest(const std::string& version, const std::string& platforms_json) {
    return R"({"version":")" + version + R"(","notes":"Yenilikler","pub_date":"2026-12-01T10:00:00Z","platforms":)" +
           platforms_json + "}";
}

// The default signature is made by no key; the check tests can use it because they do not go on to
// download.
std::string linux_manifest(const std::string& version, const std::string& signature = "c2ln") {
    return manifest(version, R"({"linux-x86_64":{"url":")" + std::string(package_url) + R"(","signature":")" +
                                 signature + R"("}})");
}

struct UpdaterTest : ::testing::Test {
    TestKey key;
    FakeHttp http;
    // The test name keeps tests apart when they share a seed. Reading it here works because the
    // fixture is constructed while its test is already the current one.
    std::filesystem::path temp = std::filesystem::temp_directory_path() /
                                 ("kalemo-updater-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                  "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());

    void SetUp() override { std::filesystem::create_directories(temp); }
    void TearDown() override { std::filesystem::remove_all(temp); }

    Settings settings() {
        Settings s;
        s.endpoints = {first, second};
        s.public_key = key.public_key();
        s.current_version = "0.1.12";
        // The order matters: the first key found in the manifest wins, so the more specific one is
        // listed first.
        s.platform_keys = {"linux-x86_64-makeself", "linux-x86_64"};
        s.package_file_name = "kalemo-setup.run";
        // Large enough for the 1000-byte test package and small enough for the 5000-byte bodies to
        // exceed it.
        s.max_package_size = 4096;
        s.temp_root = temp;
        return s;
    }

    Updater updater(Settings s) {
        auto made = Updater::make(std::move(s), http);
        // This records the reason; the std::get below then throws on the error alternative, which
        // ends the test.
        if (auto* error = std::get_if<std::string>(&made)) ADD_FAILURE() << *error;
        return std::move(std::get<Updater>(made));
    }

    // Builds a new updater per call, so nothing is carried from one case to the next except what
    // the test leaves in http.
    std::variant<std::optional<Update>, std::string> check() { return updater(settings()).check(); }

    bool temp_is_empty() const { return std::filesystem::is_empty(temp); }
};

// Folds the three outcomes into one comparable string: "error: " with the text, the version found,
// or "none" when there is nothing newer.
std::string found_version(const std::variant<std::optional<Update>, std::string>& result) {
    if (auto* error = std::get_if<std::string>(&result)) return "error: " + *error;
    const auto& update = std::get<std::optional<Update>>(result);
    return update ? update->version : "none";
}

}  // namespace

// An unreachable server, an error status or an unusable manifest moves the check on to the second
// endpoint. A 204 or a valid manifest ends it, even when the version is not newer or the platform
// is missing: 0.1.12 from the first gives "none" although the second offers 0.2.0.
TEST_F(UpdaterTest, ChecksTheEndpointsInOrderUntilOneGivesAManifest) {
    struct Case {
        const char* what;
        FakeHttp::Answer first_answer;
        // Without a value the second address stays unscripted, and a request to it fails as an
        // unresolved host. The oversized manifest case still expects the invalid-manifest error,
        // not that later connection failure.
        std::optional<FakeHttp::Answer> second_answer;
        std::string expected;
        // Tells apart outcomes that look alike: "none" after one request means that the first
        // endpoint decided.
        std::size_t requests;
    } cases[] = {
        {"first unreachable", {.unreachable = "Could not connect to server"}, FakeHttp::Answer{.body = linux_manifest("0.2.0")}, "0.2.0", 2},
        {"first server error", {.status = 500, .body = "oops"}, FakeHttp::Answer{.body = linux_manifest("0.2.0")}, "0.2.0", 2},
        {"first garbage", {.body = "<html>"}, FakeHttp::Answer{.body = linux_manifest("0.2.0")}, "0.2.0", 2},
        {"first manifest without version", {.body = R"({"platforms":{}})"}, FakeHttp::Answer{.body = linux_manifest("0.2.0")}, "0.2.0", 2},
        {"204 means no update", {.status = 204}, FakeHttp::Answer{.body = linux_manifest("0.2.0")}, "none", 1},
        {"first manifest decides", {.body = linux_manifest("0.1.12")}, FakeHttp::Answer{.body = linux_manifest("0.2.0")}, "none", 1},
        {"older", {.body = linux_manifest("0.1.9")}, std::nullopt, "none", 1},
        {"equal", {.body = linux_manifest("0.1.12")}, std::nullopt, "none", 1},
        {"pre-release of the next patch", {.body = linux_manifest("0.1.13-beta.1")}, std::nullopt, "0.1.13-beta.1", 1},
        {"pre-release of the running version", {.body = linux_manifest("0.1.12-rc.1")}, std::nullopt, "none", 1},
        {"single-platform manifest",
         {.body = R"({"version":"0.3.0","url":"https://feed.example/p.run","signature":"c2ln"})"}, std::nullopt, "0.3.0", 1},
        {"both garbage", {.body = "garbage"}, FakeHttp::Answer{.body = "[1,2]"}, "error: " + std::string(no_valid_manifest), 2},
        {"manifest too large", {.body = std::string(2 << 20, ' ')}, std::nullopt, "error: " + std::string(no_valid_manifest), 2},
        {"none reachable", {.unreachable = "Could not connect to server"}, FakeHttp::Answer{.unreachable = "Timeout was reached"},
         "error: Timeout was reached", 2},
        {"missing platform", {.body = manifest("0.2.0", R"({"windows-x86_64":{"url":"https://x/p.exe","signature":"c2ln"}})")},
         std::nullopt, "error: The platform `linux-x86_64` was not found in the response `platforms` object", 1},
    };
    for (const auto& c : cases) {
        // Clears the answers and the recorded requests of the previous case; otherwise the counts
        // would add up and an old second answer could be served.
        http = FakeHttp{};
        http.answers[first] = c.first_answer;
        if (c.second_answer) http.answers[second] = *c.second_answer;
        EXPECT_EQ(found_version(check()), c.expected) << c.what;
        // Stops the test on a wrong count, since requests[0] is read below and an empty list would
        // make that invalid.
        ASSERT_EQ(http.requests.size(), c.requests) << c.what;
        for (const auto& request : http.requests) {
            EXPECT_EQ(request.headers, (HttpHeaders{{"Accept", "application/json"}})) << c.what;
        }
        EXPECT_EQ(http.requests[0].url, first);
    }
}

// The manifest lists the plain Linux entry first, so choosing the makeself one shows that the
// order of platform_keys decides, not the order in the JSON.
TEST_F(UpdaterTest, TheMostSpecificPlatformEntryIsUsed) {
    http.answers[first] = {.body = manifest("0.2.0", R"({
        "linux-x86_64":{"url":"https://x/plain.run","signature":"a"},
        "linux-x86_64-makeself":{"url":"https://x/makeself.run","signature":"b"},
        "windows-x86_64":{"url":"https://x/setup.exe","signature":"c"}})")};
    auto result = check();
    ASSERT_TRUE(std::holds_alternative<std::optional<Update>>(result));
    EXPECT_EQ(*std::get<std::optional<Update>>(result), (Update{"0.2.0", "https://x/makeself.run", "b"}));
}

// The scheme is compared without regard to case, while the request keeps the address as it was
// written.
TEST_F(UpdaterTest, OnlyHttpsEndpointsMayReplaceTheConfiguredOnes) {
    auto refused = Updater::make(settings(), http, std::vector<std::string>{"http://feed.example/latest.json"});
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_EQ(std::get<std::string>(refused), https_required);

    auto made = Updater::make(settings(), http, std::vector<std::string>{"HTTPS://mirror.example/latest.json"});
    ASSERT_TRUE(std::holds_alternative<Updater>(made));
    // The result is ignored: the mirror has no scripted answer, so the check fails. What counts is
    // the single request, which shows that the replacement list is used instead of the configured
    // endpoints, not in addition to them.
    std::get<Updater>(made).check();
    ASSERT_EQ(http.requests.size(), 1u);
    EXPECT_EQ(http.requests[0].url, "HTTPS://mirror.example/latest.json");
}

// This checks the form alone, so http and ftp pass here; the https requirement is a separate rule.
// Refused are addresses without "://", with an empty scheme or host, with a scheme that starts
// with a digit, or with a space.
TEST(Address, OnlyAbsoluteAddressesCount) {
    for (const char* yes : {"https://a.example/latest.json", "http://127.0.0.1:8443/x", "ftp://h"}) {
        EXPECT_TRUE(is_absolute_address(yes)) << yes;
    }
    for (const char* no : {"", "latest.json", "localhost:8443", "https://", "https:///path", "://host", "1http://h",
                           "https://a b", "/tmp/x"}) {
        EXPECT_FALSE(is_absolute_address(no)) << no;
    }
}

namespace {

// The chunks are the lengths reported to the progress callback. After a failure contents stays
// empty, while chunks may hold what arrived before it.
struct DownloadResult {
    std::string error;
    std::vector<std::size_t> chunks;
    std::string contents;
};

}  // namespace

class DownloadTest : public UpdaterTest {
protected:
    const std::string package = std::string(1000, 'k');

    // Scripts the answer for package_url whatever address the update names, so an update pointing
    // elsewhere does not receive it.
    DownloadResult download(const Update& update, FakeHttp::Answer answer) {
        http.answers[package_url] = std::move(answer);
        DownloadResult result;
        auto u = updater(settings());
        auto downloaded = u.download(update, [&](std::size_t length, std::optional<std::uint64_t>) {
            result.chunks.push_back(length);
        });
        if (auto* error = std::get_if<std::string>(&downloaded)) {
            result.error = *error;
            return result;
        }
        // The file has to be read here, while the downloaded package is still held, because
        // releasing it removes the file. The stream is declared later and so closes before that
        // happens.
        std::ifstream in(std::get<DownloadedPackage>(downloaded).path(), std::ios::binary);
        result.contents.assign(std::istreambuf_iterator<char>(in), {});
        return result;
    }

    // The announced version is fixed at 0.2.0 and the comment is free, so a test can sign a
    // different version or none at all.
    Update signed_update(const std::string& comment, const std::string& body, bool prehashed = true) {
        return Update{"0.2.0", package_url, key.sign(body, comment, prehashed)};
    }
};

TEST_F(DownloadTest, AVerifiedPackageArrivesWholeWithOctetStreamAccept) {
    // Both signature forms must be accepted, the prehashed one and the one over the message
    // itself.
    for (bool prehashed : {true, false}) {
        auto result = download(signed_update("timestamp:1\tversion:0.2.0", package, prehashed), {.body = package, .chunk = 300});
        EXPECT_EQ(result.error, "");
        EXPECT_EQ(result.contents, package);
        // 1000 bytes in steps of 300 leave a last chunk of 100, and progress reports the size of
        // each chunk, not a running total.
        EXPECT_EQ(result.chunks, (std::vector<std::size_t>{300, 300, 300, 100}));
        // The requests of both passes pile up in http, so the latest one is the one to look at.
        EXPECT_EQ(http.requests.back().headers, (HttpHeaders{{"Accept", "application/octet-stream"}}));
    }
    EXPECT_TRUE(temp_is_empty()) << "the package is removed once nobody holds it";
}

TEST_F(DownloadTest, FailuresLeaveNothingBehind) {
    std::string tampered = package;
    // The length stays 1000, so the signature has to catch the change, not a size check.
    tampered[500] = 'x';
    const auto good = signed_update("version:0.2.0", package);
    struct Case {
        const char* what;
        Update update;
        // Without an announced length the cap can take effect only while data arrives: chunks of
        // 1000 reach 4000, still within 4096, and the fifth passes it. With the length sent, 5000
        // is known before the first chunk.
        FakeHttp::Answer answer;
        std::string error;
    } cases[] = {
        {"not found", good, {.status = 404, .body = "no"}, "Download request failed with status: 404 Not Found"},
        {"server error", good, {.status = 503}, "Download request failed with status: 503 Service Unavailable"},
        {"tampered byte", good, {.body = tampered, .chunk = 100}, "The signature verification failed"},
        {"truncated", good, {.body = package.substr(0, 999)}, "The signature verification failed"},
        {"no version signed", signed_update("timestamp:1\tfile:kalemo.run", package), {.body = package},
         "The update signature names no version in its trusted comment"},
        {"other version signed", signed_update("version:0.1.99", package), {.body = package},
         "The update was signed for version 0.1.99 but the release feed announces version 0.2.0"},
        {"announced size over the cap", good, {.body = std::string(5000, 'k')}, "The update package is larger than the allowed 4096 bytes"},
        {"unannounced size over the cap", good, {.body = std::string(5000, 'k'), .send_length = false, .chunk = 1000},
         "The update package is larger than the allowed 4096 bytes"},
        {"plain http", Update{"0.2.0", "http://feed.example/p.run", good.signature}, {}, "The update package address must use `https`"},
        {"malformed signature", Update{"0.2.0", package_url, "%%%"}, {.body = package}, "The update signature is not valid Base64"},
        {"unreachable", good, {.unreachable = "SSL certificate problem: self-signed certificate"},
         "SSL certificate problem: self-signed certificate"},
    };
    for (const auto& c : cases) {
        // Compares the exact text, so a case cannot pass by failing for another reason. The plain
        // http case, for example, would report an unresolved host if the address were requested.
        EXPECT_EQ(download(c.update, c.answer).error, c.error) << c.what;
        // Checked inside the loop so that a leftover file is blamed on the case that left it.
        EXPECT_TRUE(temp_is_empty()) << c.what;
    }
}
