/*
 * Answers page requests from the compressed files of an in-memory table. page_response drops the
 * query, decodes the path, lets find_page choose an entry, decompresses it and adds headers chosen
 * from its key. Compressed data is expanded anew for each request, and nothing is cached here. A
 * missing file and a damaged one end the same way, in a response left at its defaults.
 */
#include "core/page_table.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include <brotli/decode.h>

namespace kalemo {

namespace {

// A binary search: in an unsorted table, files that are present could be missed.
const PageFile* find_exact(PageTable table, std::string_view key) {
    // The generator writes the table sorted by key.
    auto it = std::lower_bound(table.begin(), table.end(), key,
                               [](const PageFile& file, std::string_view k) { return file.key < k; });
    if (it == table.end() || it->key != key) return nullptr;
    return &*it;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// "/a" tries "/a", "/a.html", "/a/index.html" and last "/index.html". An unknown path therefore
// yields the start page, and null comes back only when that is absent too.
const PageFile* find_page(PageTable table, std::string_view request_path) {
    std::string path = "/";
    // Drops one leading slash, so "a" and "/a" look up the same file.
    path += request_path.substr(request_path.starts_with('/') ? 1 : 0);
    if (path.ends_with('/')) path += "index.html";

    const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html",
                                                   std::string("/index.html")};
    for (const std::string& candidate : candidates) {
        if (const PageFile* file = find_exact(table, candidate)) return file;
    }
    return nullptr;
}

std::optional<std::string> decompress(const PageFile& file) {
    // One spare byte shows a stream that is longer than the table says.
    std::string out(file.original_size + 1, '\0');
    std::size_t out_size = out.size();
    // The decoder also succeeds on a stream that is too short, so the size is compared as well:
    // with 10 in the table, both 9 and 11 bytes are refused.
    if (BrotliDecoderDecompress(file.compressed_size, file.data, &out_size,
                                reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        out_size != file.original_size) {
        return std::nullopt;
    }
    out.resize(out_size);
    return out;
}

std::string_view content_type(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html"},      {".htm", "text/html"},          {".css", "text/css"},
        {".js", "text/javascript"},  {".mjs", "text/javascript"},    {".json", "application/json"},
        {".svg", "image/svg+xml"},   {".png", "image/png"},          {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},     {".gif", "image/gif"},          {".webp", "image/webp"},
        {".ico", "image/x-icon"},    {".woff2", "font/woff2"},       {".woff", "font/woff"},
        {".ttf", "font/ttf"},        {".txt", "text/plain"},         {".wasm", "application/wasm"},
        {".mp3", "audio/mpeg"},      {".wav", "audio/wav"},          {".webm", "audio/webm"},
    };
    const std::size_t slash = key.rfind('/');
    // Only the last path segment counts, so the dot in "/v1.2/readme" is not taken for an
    // extension.
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        std::string ext(name.substr(dot));
        // Lowers ASCII letters only, independent of the locale, so ".PNG" matches ".png".
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
        for (const auto& [extension, type] : types) {
            if (ext == extension) return type;
        }
    }
    return "application/octet-stream";
}

std::string content_type_header(std::string_view key) {
    const std::string_view type = content_type(key);
    std::string header(type);
    if (type.starts_with("text/") || type == "image/svg+xml" || type == "application/json") {
        header += "; charset=utf-8";
    }
    return header;
}

std::string decode_uri_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Needs two hex digits after the sign: "%41" becomes "A", while "%4" at the end and "%zz"
        // stay as written. Decoding happens once, so "%2541" becomes "%41".
        if (path[i] == '%' && i + 2 < path.size()) {
            const int hi = hex_value(path[i + 1]);
            const int lo = hex_value(path[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += path[i];
    }
    return out;
}

PageResponse page_response(PageTable table, std::string_view path) {
    // Cut before decoding, so an escaped "%3F" remains part of the file name.
    path = path.substr(0, path.find_first_of("?#"));
    PageResponse response;
    const PageFile* file = find_page(table, decode_uri_path(path.empty() ? "/" : path));
    std::optional<std::string> body = file ? decompress(*file) : std::nullopt;
    if (!body) return response;
    response.status = 200;
    response.reason = "OK";
    // The type follows the file found, not the path asked for: "/missing.png" answered with the
    // start page is sent as text/html.
    response.headers = {
        {"Content-Type", content_type_header(file->key)},
        {"Cache-Control", "no-cache"},
        {"Content-Security-Policy", std::string(page_policy) + "; frame-ancestors 'none'"},
    };
    response.body = std::move(*body);
    return response;
}

}  // namespace kalemo
