/*
 * Checks the page table into a start-up context and works out the origin part of addresses. A
 * single malformed entry fails the whole context.
 */
#include "core/context.hpp"

namespace kalemo {

ContextResult build_context(PageTable pages) {
    const PageFile* index = find_page(pages, "/index.html");
    // find_page also tries longer names such as "/index.html.html", so the key is compared again
    // to be sure of the exact file.
    if (!index || index->key != "/index.html") return {std::nullopt, "the page files have no index.html"};
    for (const PageFile& file : pages) {
        if (!file.key.starts_with('/') || (file.compressed_size > 0 && file.data == nullptr)) {
            return {std::nullopt, "damaged page table entry " + std::string(file.key)};
        }
    }
    return {Context{WindowConfig{}, pages}, {}};
}

bool navigation_allowed(std::string_view uri, std::string_view page_origin) {
    if (!uri.starts_with(page_origin)) return false;
    const std::string_view rest = uri.substr(page_origin.size());
    // "kalemo://localhost.evil/" or "kalemo://localhost:1/" share the prefix but not the origin.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace kalemo

namespace kalemo {

std::string origin_of(std::string_view uri) {
    const std::size_t scheme_end = uri.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
    const std::size_t end = uri.find_first_of("/?#", scheme_end + 3);
    return std::string(uri.substr(0, end));
}

}  // namespace kalemo
