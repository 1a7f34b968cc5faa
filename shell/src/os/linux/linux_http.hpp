#pragma once
// The update flow's HTTP client on Linux: libcurl, https only (also after redirects), with the
// system's certificate store, certificate and host-name checks always on, and the usual proxy
// variables or the institution's proxy.
#include <atomic>
#include <optional>
#include <string>

#include "core/update_os.hpp"

namespace kalemo::linux_os {

class CurlHttpClient final : public update::HttpClient {
public:
    // `proxy` (the institution's) in place of the environment's proxy variables.
    explicit CurlHttpClient(std::optional<std::string> proxy = std::nullopt);
    std::optional<std::string> get(const std::string& url, const update::HttpHeaders& headers,
                                   update::HttpBodySink& sink) override;
    void cancel() override { cancelled_ = true; }

private:
    bool cancelled() const { return cancelled_; }
    // The proxy a transfer to an https address goes through, as libcurl picks it; empty: none.
    std::string proxy_for_https() const;
    std::optional<std::string> proxy_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace kalemo::linux_os
