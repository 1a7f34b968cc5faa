#include "os/windows/win32_http.hpp"

#include <memory>
#include <vector>

#include "core/identity.hpp"
#include "core/proxy.hpp"
#include "os/windows/win32_error.hpp"
#include "os/windows/win32_text.hpp"

namespace kalemo::win32 {
namespace {

struct HandleCloser {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::string failure(DWORD code) {
    return describe(winhttp_error(code));
}

constexpr char stopped_by_receiver[] = "The transfer was stopped by its receiver";

}  // namespace

WinHttpClient::WinHttpClient(const std::optional<std::string>& proxy) {
    const auto agent = *to_utf16(std::string(identity::product_name) + "/" + std::string(identity::version));
    if (proxy) {
        proxy_shown_ = update::shown_proxy(*proxy);
        std::string address = *proxy;
        if (const auto scheme = address.find("://"); scheme != std::string::npos) address = address.substr(scheme + 3);
        if (const auto at = address.rfind('@'); at != std::string::npos) {
            const std::string credentials = address.substr(0, at);
            address = address.substr(at + 1);
            const auto colon = credentials.find(':');
            proxy_user_ = to_utf16(credentials.substr(0, colon)).value_or(L"");
            if (colon != std::string::npos) proxy_password_ = to_utf16(credentials.substr(colon + 1)).value_or(L"");
        }
        if (!address.empty() && address.back() == '/') address.pop_back();
        const auto named = to_utf16(address).value_or(L"");
        session_ = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, named.c_str(), WINHTTP_NO_PROXY_BYPASS, 0);
        if (session_) WinHttpSetTimeouts(session_, 30000, 30000, 30000, 60000);
        return;
    }
    // The automatic proxy follows the system's settings, proxy scripts included (Windows 8.1 on);
    // older systems take the configured proxy.
    session_ = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session_)
        session_ = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session_) return;
    // 30 s to resolve, connect and send; a stalled answer is given up after a minute.
    WinHttpSetTimeouts(session_, 30000, 30000, 30000, 60000);
}

WinHttpClient::~WinHttpClient() {
    if (session_) WinHttpCloseHandle(session_);
}

std::optional<std::string> WinHttpClient::get(const std::string& url, const update::HttpHeaders& headers,
                                              update::HttpBodySink& sink) {
    if (!session_) return failure(GetLastError());
    const auto wide_url = to_utf16(url);
    if (!wide_url) return std::string("The address is not valid text");

    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide_url->c_str(), static_cast<DWORD>(wide_url->size()), 0, &parts))
        return failure(GetLastError());
    if (parts.nScheme != INTERNET_SCHEME_HTTPS) return std::string("Only https addresses are allowed: ") + url;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    Handle connection(WinHttpConnect(session_, host.c_str(), parts.nPort, 0));
    if (!connection) return failure(GetLastError());
    Handle request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!request) return failure(GetLastError());
    // NOTE: release hosting answers the latest-release address with a redirect to the file; a
    // redirect may never leave https.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    // NOTE: hospital proxies commonly ask Windows sign-in credentials (NTLM, Negotiate).
    DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);
    if (!proxy_user_.empty()) {
        WinHttpSetOption(request.get(), WINHTTP_OPTION_PROXY_USERNAME, proxy_user_.data(), static_cast<DWORD>(proxy_user_.size()));
        WinHttpSetOption(request.get(), WINHTTP_OPTION_PROXY_PASSWORD, proxy_password_.data(),
                         static_cast<DWORD>(proxy_password_.size()));
    }
    // Each wait (name, connection, sending, every read) ends after the stall time; the whole
    // exchange is measured between reads.
    if (const auto stall = sink.deadlines.stall.count(); stall > 0) {
        const int ms = static_cast<int>(stall * 1000);
        WinHttpSetTimeouts(request.get(), ms, ms, ms, ms);
    }
    const ULONGLONG started = GetTickCount64();
    const auto past_total = [&] {
        const auto total = sink.deadlines.total.count();
        return total > 0 && GetTickCount64() - started > static_cast<ULONGLONG>(total) * 1000;
    };

    std::wstring header_block;
    for (const auto& [name, value] : headers) {
        const auto line = to_utf16(name + ": " + value);
        if (!line) return std::string("A request header is not valid text");
        header_block += *line + L"\r\n";
    }
    if (!WinHttpSendRequest(request.get(), header_block.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : header_block.c_str(),
                            static_cast<DWORD>(header_block.size()), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr))
        return failure(GetLastError());

    DWORD status = 0, size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return failure(GetLastError());
    if (status == 407) return update::proxy_refused(407, proxy_shown_.empty() ? "sistemin vekil sunucusu" : proxy_shown_);
    std::optional<std::uint64_t> total;
    wchar_t length[32] = {};
    size = sizeof length;
    if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length, &size,
                            WINHTTP_NO_HEADER_INDEX)) {
        wchar_t* end = nullptr;
        const unsigned long long value = wcstoull(length, &end, 10);
        if (end != length && *end == L'\0') total = value;
    }
    if (!sink.on_response(static_cast<int>(status), total)) return std::string(stopped_by_receiver);

    std::vector<char> buffer(256 * 1024);
    for (;;) {
        DWORD received = 0;
        if (!WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &received))
            return failure(GetLastError());
        if (received == 0) return std::nullopt;
        if (!sink.on_chunk(buffer.data(), received)) return std::string(stopped_by_receiver);
        if (past_total()) return failure(ERROR_WINHTTP_TIMEOUT);
        if (cancelled()) return std::string("The program is closing");
    }
}

}  // namespace kalemo::win32
