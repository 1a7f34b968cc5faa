#pragma once
// The update flow's HTTP client on Linux: libcurl, https only (also after redirects), with the
// system's certificate store, certificate and host-name checks always on, and the usual proxy variables.
#include <atomic>

#include "core/update_os.hpp"

namespace kalemo::linux_os {

class CurlHttpClient final : public update::HttpClient {
public:
    CurlHttpClient();
    std::optional<std::string> get(const std::string& url, const update::HttpHeaders& headers,
                                   update::HttpBodySink& sink) override;
    void cancel() override { cancelled_ = true; }

private:
    bool cancelled() const { return cancelled_; }
    std::atomic<bool> cancelled_{false};
};

}  // namespace kalemo::linux_os
