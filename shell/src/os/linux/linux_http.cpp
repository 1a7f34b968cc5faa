#include "os/linux/linux_http.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The functions are called through the table below: declared plainly, not as checking macros.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include "core/identity.hpp"
#include "core/proxy.hpp"

namespace kalemo::linux_os {
namespace {

constexpr const char* closing = "The program is closing";

// NOTE: libcurl and the TLS, LDAP and SSH libraries it brings, thirteen in all, are loaded for
// the first update check: linked, they would cost every start 5 to 9 ms of symbol binding. The
// library is loaded then, once, and stays.
struct Curl {
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_perform) easy_perform;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
};

struct LoadedCurl {
    std::optional<Curl> curl;
    std::string error;
};

template <typename Function>
bool find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

LoadedCurl load_curl() {
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) return {std::nullopt, std::string("libcurl could not be loaded: ") + ::dlerror()};
    Curl curl{};
    decltype(&::curl_global_init) global_init = nullptr;
    if (!find(library, "curl_global_init", global_init) || !find(library, "curl_easy_init", curl.easy_init) ||
        !find(library, "curl_easy_setopt", curl.easy_setopt) || !find(library, "curl_easy_perform", curl.easy_perform) ||
        !find(library, "curl_easy_getinfo", curl.easy_getinfo) || !find(library, "curl_easy_cleanup", curl.easy_cleanup) ||
        !find(library, "curl_easy_strerror", curl.easy_strerror) ||
        !find(library, "curl_slist_append", curl.slist_append) ||
        !find(library, "curl_slist_free_all", curl.slist_free_all)) {
        return {std::nullopt, "libcurl lacks a function the program uses"};
    }
    if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return {std::nullopt, "libcurl could not be initialised"};
    return {curl, {}};
}

// The first caller loads it; the others wait for that (a function's static is made once).
const LoadedCurl& loaded_curl() {
    static const LoadedCurl loaded = load_curl();
    return loaded;
}

struct Transfer {
    const Curl& api;
    CURL* curl;
    update::HttpBodySink& sink;
    std::function<bool()> cancelled;
    bool started = false;
    bool aborted = false;

    // The status and size are known once the final response's first body bytes arrive (or, for an
    // empty body, once the transfer is over).
    bool start() {
        started = true;
        long status = 0;
        curl_off_t length = -1;
        api.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        api.easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        std::optional<std::uint64_t> total;
        if (length >= 0) total = static_cast<std::uint64_t>(length);
        aborted = !sink.on_response(static_cast<int>(status), total);
        return !aborted;
    }
};

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->cancelled() ? 1 : 0;
}

std::size_t on_body(char* data, std::size_t, std::size_t size, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (transfer.cancelled()) return CURL_WRITEFUNC_ERROR;
    if (!transfer.started && !transfer.start()) return CURL_WRITEFUNC_ERROR;
    if (!transfer.sink.on_chunk(data, size)) {
        transfer.aborted = true;
        return CURL_WRITEFUNC_ERROR;
    }
    return size;
}

struct CurlDeleter {
    const Curl* api;
    void operator()(CURL* curl) const { api->easy_cleanup(curl); }
    void operator()(curl_slist* list) const { api->slist_free_all(list); }
};

}  // namespace

CurlHttpClient::CurlHttpClient(std::optional<std::string> proxy) : proxy_(std::move(proxy)) {}

std::string CurlHttpClient::proxy_for_https() const {
    if (proxy_) return *proxy_;
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        if (const char* value = std::getenv(name); value && *value) return value;
    }
    return {};
}

std::optional<std::string> CurlHttpClient::get(const std::string& url, const update::HttpHeaders& headers,
                                               update::HttpBodySink& sink) {
    const LoadedCurl& loaded = loaded_curl();
    if (!loaded.curl) return loaded.error;
    const Curl& api = *loaded.curl;
    std::unique_ptr<CURL, CurlDeleter> curl(api.easy_init(), CurlDeleter{&api});
    if (!curl) return std::string("libcurl could not start a transfer");

    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) list = api.slist_append(list, (name + ": " + value).c_str());
    std::unique_ptr<curl_slist, CurlDeleter> header_list(list, CurlDeleter{&api});
    const std::string user_agent = std::string(identity::product_name) + "/" + std::string(identity::version);

    if (cancelled()) return std::string(closing);
    Transfer transfer{api, curl.get(), sink, [this] { return cancelled(); }};
    char error[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    api.easy_setopt(h, CURLOPT_URL, url.c_str());
    api.easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    api.easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
    api.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    api.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // NOTE: release hosting answers the latest-release address with a redirect to the file.
    api.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    api.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    api.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (proxy_) api.easy_setopt(h, CURLOPT_PROXY, proxy_->c_str());
    // Whatever scheme the proxy asks credentials with (Basic, Digest, NTLM, Negotiate).
    api.easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    const long stall = sink.deadlines.stall.count() > 0 ? static_cast<long>(sink.deadlines.stall.count()) : 60L;
    // The connection phase (TLS included) and then the body: given up when no byte comes for the
    // stall time; and the whole exchange when it outlasts its total time.
    api.easy_setopt(h, CURLOPT_CONNECTTIMEOUT, stall);
    api.easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    api.easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stall);
    if (sink.deadlines.total.count() > 0) api.easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(sink.deadlines.total.count()));
    api.easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024L);
    api.easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    api.easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    api.easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // Called about once a second even while nothing arrives, so a closing program never waits long.
    api.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    api.easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    api.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    CURLcode code = api.easy_perform(h);
    if (cancelled()) return std::string(closing);
    if (transfer.aborted) return std::string("The transfer was stopped by its receiver");
    if (code != CURLE_OK) {
        long connect_status = 0;
        api.easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connect_status);
        if (connect_status >= 300) return update::proxy_refused(static_cast<int>(connect_status), proxy_for_https());
        if (code == CURLE_COULDNT_RESOLVE_PROXY) return update::proxy_unreachable(proxy_for_https());
        return std::string(error[0] ? error : api.easy_strerror(code));
    }
    if (!transfer.started && !transfer.start()) return std::string("The transfer was stopped by its receiver");
    return std::nullopt;
}

}  // namespace kalemo::linux_os
