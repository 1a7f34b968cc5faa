#pragma once
// The page files compiled into the executable: Brotli-compressed, keyed by their path under the page
// root ("/index.html", "/vendor/qrcode.js"). Lookup follows the serving rules of the page origin.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalemo {

struct PageFile {
    std::string_view key;           // "/style.css"
    const unsigned char* data;      // Brotli stream
    std::size_t compressed_size;
    std::size_t original_size;
};

using PageTable = std::span<const PageFile>;

// The table generated from src/ at build time.
PageTable compiled_pages();

// Finds the file that answers a request path: the path unchanged, then with ".html", then with
// "/index.html", then "/index.html" itself. A path ending in "/" means its index.html.
// Returns nothing only when the table has no index.html either.
const PageFile* find_page(PageTable table, std::string_view request_path);

// The file's content, decompressed; nothing when its stream is damaged.
std::optional<std::string> decompress(const PageFile& file);

// MIME type by the key's extension ("text/html", "text/javascript", ...).
std::string_view content_type(std::string_view key);

// The Content-Type header value: text types carry their UTF-8 charset.
std::string content_type_header(std::string_view key);

// The page's content security policy, as index.html also states it for a page opened outside the
// program: its own scripts, styles and images; requests only to the local service's HTTP and
// WebSocket address; no frames, no plug-in objects, no base URI, no form targets.
inline constexpr std::string_view page_policy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src http://127.0.0.1:47821 ws://127.0.0.1:47821; frame-src 'none'; object-src 'none'; "
    "base-uri 'none'; form-action 'none'";

// Decodes %XX escapes of a URI path; a malformed escape is kept as it stands.
std::string decode_uri_path(std::string_view path);

// The answer to one request under the page origin, the same on every platform: 200 with the file's
// content and headers (Content-Type, Cache-Control and the policy, plus what only a header can say: no
// other document may frame the page), or 404 with an empty body when nothing answers or a stream is
// damaged.
struct PageResponse {
    int status = 404;
    std::string reason = "Not Found";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// `path` is the request's path as it was sent (still %-escaped); a query or fragment is ignored.
PageResponse page_response(PageTable table, std::string_view path);

}  // namespace kalemo
