#include "core/proxy.hpp"

namespace kalemo::update {

std::string shown_proxy(std::string_view proxy) {
    const auto at = proxy.rfind('@');
    if (at == std::string_view::npos) return std::string(proxy);
    const auto scheme = proxy.find("://");
    const std::string_view prefix = scheme == std::string_view::npos || scheme > at ? "" : proxy.substr(0, scheme + 3);
    return std::string(prefix) + std::string(proxy.substr(at + 1));
}

std::string proxy_refused(int status, std::string_view proxy) {
    const std::string code = " (" + std::to_string(status) + "): ";
    if (status == 407) return "Vekil sunucu kimlik doğrulaması istedi" + code + shown_proxy(proxy);
    return "Vekil sunucu bağlantıyı reddetti" + code + shown_proxy(proxy);
}

std::string proxy_unreachable(std::string_view proxy) {
    return "Vekil sunucuya ulaşılamadı: " + shown_proxy(proxy);
}

}  // namespace kalemo::update
