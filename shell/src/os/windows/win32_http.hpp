#pragma once
// The update flow's HTTP client on Windows: WinHTTP, so the system's proxy settings and certificate
// store apply (hospital networks rely on both). https only, also after redirects; certificate and
// host-name checks are never switched off.
#include <windows.h>
#include <winhttp.h>

#include <atomic>

#include "core/update_os.hpp"

namespace kalemo::win32 {

class WinHttpClient final : public update::HttpClient {
public:
    WinHttpClient();
    ~WinHttpClient() override;
    WinHttpClient(const WinHttpClient&) = delete;
    WinHttpClient& operator=(const WinHttpClient&) = delete;

    std::optional<std::string> get(const std::string& url, const update::HttpHeaders& headers,
                                   update::HttpBodySink& sink) override;
    void cancel() override { cancelled_ = true; }

private:
    bool cancelled() const { return cancelled_; }
    HINTERNET session_ = nullptr;
    std::atomic<bool> cancelled_{false};
};

}  // namespace kalemo::win32
