// WinHTTP against a loopback HTTPS server whose certificate comes from a test CA: refused until that
// CA is in the system's certificate store, then status, size and body arrive as the update flow
// reads them. The server is started by tests/windows/run.
#include <gtest/gtest.h>

#include <windows.h>

#include <wincrypt.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "os/windows/win32_http.hpp"

namespace kalemo {
namespace {

struct Recorder final : update::HttpBodySink {
    int status = 0;
    std::optional<std::uint64_t> length;
    std::string body;
    size_t chunks = 0;
    bool on_response(int code, std::optional<std::uint64_t> content_length) override {
        status = code;
        length = content_length;
        return true;
    }
    bool on_chunk(const char* data, std::size_t size) override {
        body.append(data, size);
        ++chunks;
        return true;
    }
};

// Trusts the test CA in the machine's root store for as long as it lives.
class TrustedTestCa {
public:
    explicit TrustedTestCa(const std::string& pem_path) {
        std::ifstream in(pem_path, std::ios::binary);
        std::stringstream pem;
        pem << in.rdbuf();
        const std::string text = pem.str();
        DWORD size = 0;
        CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                             &size, nullptr, nullptr);
        std::vector<BYTE> der(size);
        if (!size || !CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                                           der.data(), &size, nullptr, nullptr))
            return;
        store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
        if (store_)
            CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_REPLACE_EXISTING,
                                             &added_);
    }
    ~TrustedTestCa() {
        if (added_) CertDeleteCertificateFromStore(added_);  // frees the context too
        if (store_) CertCloseStore(store_, 0);
    }
    TrustedTestCa(const TrustedTestCa&) = delete;
    TrustedTestCa& operator=(const TrustedTestCa&) = delete;
    bool trusted() const { return added_ != nullptr; }

private:
    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT added_ = nullptr;
};

struct WinHttpFixture : ::testing::Test {
    void SetUp() override {
        const char* port = std::getenv("KALEMO_TEST_HTTPS_PORT");
        const char* ca_path = std::getenv("KALEMO_TEST_CA");
        if (!port || !ca_path) GTEST_SKIP() << "needs the loopback server of tests/windows/run";
        base = std::string("https://127.0.0.1:") + port;
        ca = ca_path;
    }
    std::string base, ca;
};

// NOTE: Wine's chain engine reads the root store once per process, so the refusal and the trusted
// case run as separate tests (ctest starts a process for each).
TEST_F(WinHttpFixture, ACertificateFromAnUnknownCaIsRefused) {
    win32::WinHttpClient client;
    Recorder untrusted;
    const auto error = client.get(base + "/manifest", {}, untrusted);
    ASSERT_TRUE(error);
    // Windows says 12175 (secure failure); Wine folds the unknown CA into 12157 (secure channel error).
    EXPECT_TRUE(error->find("(os error 12175)") != std::string::npos ||
                error->find("(os error 12157)") != std::string::npos)
        << *error;
    EXPECT_EQ(untrusted.status, 0);
}

bool under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

TEST_F(WinHttpFixture, WithTheTestCaTrustedStatusSizeAndBodyArrive) {
    // NOTE: Wine 8 builds chains against the root certificates it imported from the host and does
    // not consult a root added at run time (its chain never reaches the test CA), so this case runs
    // on Windows only. Under Wine the refusal above and the https-only rule are what is checked.
    if (under_wine()) GTEST_SKIP() << "Wine does not trust roots added at run time";
    TrustedTestCa trust(ca);
    ASSERT_TRUE(trust.trusted());
    win32::WinHttpClient client;

    Recorder manifest;
    EXPECT_EQ(client.get(base + "/manifest", {{"Accept", "application/json"}}, manifest), std::nullopt);
    EXPECT_EQ(manifest.status, 200);
    EXPECT_EQ(manifest.body, "{\"version\":\"0.2.0\",\"notes\":\"Yeni sürüm\"}");
    EXPECT_EQ(manifest.length, manifest.body.size());

    Recorder stream;
    EXPECT_EQ(client.get(base + "/stream", {}, stream), std::nullopt);
    EXPECT_EQ(stream.status, 200);
    EXPECT_EQ(stream.length, std::nullopt);
    EXPECT_EQ(stream.body, std::string(4000, 'x'));

    Recorder missing;
    EXPECT_EQ(client.get(base + "/missing", {}, missing), std::nullopt);  // a status is the caller's to judge
    EXPECT_EQ(missing.status, 404);

    Recorder downgraded;
    EXPECT_TRUE(client.get(base + "/to-http", {}, downgraded));
    EXPECT_NE(downgraded.status, 200);
}

TEST_F(WinHttpFixture, PlainHttpIsRefusedBeforeAnyConnection) {
    win32::WinHttpClient client;
    Recorder plain;
    const std::string url = "http://127.0.0.1:9/manifest";
    EXPECT_EQ(client.get(url, {}, plain), "Only https addresses are allowed: " + url);
    EXPECT_EQ(plain.status, 0);
}

}  // namespace
}  // namespace kalemo
