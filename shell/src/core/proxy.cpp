#include "core/proxy.hpp"

namespace kalemo::update {
namespace {
constexpr std::string_view proxy_word = "Vekil sunucu";
}  // namespace

std::string shown_proxy(std::string_view proxy) {
    const auto at = proxy.rfind('@');
    if (at == std::string_view::npos) return std::string(proxy);
    const auto scheme = proxy.find("://");
    const std::string_view prefix = scheme == std::string_view::npos || scheme > at ? "" : proxy.substr(0, scheme + 3);
    return std::string(prefix) + std::string(proxy.substr(at + 1));
}

std::string proxy_refused(int status, std::string_view proxy) {
    const std::string code = " (" + std::to_string(status) + "): ";
    if (status == 407) return std::string(proxy_word) + " kimlik doğrulaması istedi" + code + shown_proxy(proxy);
    return std::string(proxy_word) + " bağlantıyı reddetti" + code + shown_proxy(proxy);
}

std::string proxy_unreachable(std::string_view proxy) {
    return std::string(proxy_word) + "ya ulaşılamadı: " + shown_proxy(proxy);
}

bool names_proxy(std::string_view failure) { return failure.substr(0, proxy_word.size()) == proxy_word; }

}  // namespace kalemo::update
