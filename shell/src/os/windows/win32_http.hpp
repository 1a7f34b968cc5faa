#pragma once
// The update flow's HTTP client on Windows: WinHTTP, so the system's proxy settings and certificate
// store apply (hospital networks rely on both). https only, also after redirects; certificate and
// host-name checks are never switched off. The proxy: the institution's when its policy names one,
// otherwise WinHTTP's automatic proxy (detection and proxy scripts), then the user's Internet
// settings; a proxy asking for credentials gets the signed-in user's.
#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <optional>
#include <string>

#include "core/update_os.hpp"

namespace kalemo::win32 {

class WinHttpClient final : public update::HttpClient {
public:
    // `proxy`: "host:port", "http://host:port" or "http://user:password@host:port".
    explicit WinHttpClient(const std::optional<std::string>& proxy = std::nullopt);
    ~WinHttpClient() override;
    WinHttpClient(const WinHttpClient&) = delete;
    WinHttpClient& operator=(const WinHttpClient&) = delete;

    std::optional<std::string> get(const std::string& url, const update::HttpHeaders& headers,
                                   update::HttpBodySink& sink) override;
    void cancel() override { cancelled_ = true; }

private:
    bool cancelled() const { return cancelled_; }
    HINTERNET session_ = nullptr;
    std::string proxy_shown_;  // for failures: the institution's proxy without credentials
    std::wstring proxy_user_, proxy_password_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace kalemo::win32
