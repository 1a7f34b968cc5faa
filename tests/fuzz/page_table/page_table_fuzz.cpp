// libFuzzer target: a request path under the page origin, answered from the page table compiled into
// the program and from a small table without index.html whose streams are partly damaged.
// What must hold: the file served is the first of the path's candidates that the table has (the path,
// then with ".html", then with "/index.html", then "/index.html"), whole and unchanged, with its type
// and the page's policy; a table that cannot answer, or a damaged stream, gives 404 with nothing else.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>

#include "core/page_table.hpp"

namespace {

using kalemo::PageFile;
using kalemo::PageTable;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "page_table_fuzz: %s\n", what);
    __builtin_trap();
}

std::string compress(std::string_view text) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

// Sorted by key, as the generator writes it; no index.html. "/bozuk.js" has a cut stream and
// "/kisa.txt" a stream longer than the table says.
struct SmallTable {
    std::string css = compress("body{}");
    std::string cut = compress("console.log(1);console.log(2);").substr(0, 6);
    std::string longer = compress("on iki harfli");
    std::vector<PageFile> files = {
        {"/a.css", reinterpret_cast<const unsigned char*>(css.data()), css.size(), 6},
        {"/bozuk.js", reinterpret_cast<const unsigned char*>(cut.data()), cut.size(), 30},
        {"/kisa.txt", reinterpret_cast<const unsigned char*>(longer.data()), longer.size(), 5},
    };
    std::map<std::string_view, std::string> intact = {{"/a.css", "body{}"}};
};

const std::map<std::string_view, std::string>& compiled_contents() {
    static const auto contents = [] {
        std::map<std::string_view, std::string> out;
        for (const PageFile& file : kalemo::compiled_pages()) {
            auto body = kalemo::decompress(file);
            if (!body) fail("a compiled page does not decompress");
            out.emplace(file.key, std::move(*body));
        }
        return out;
    }();
    return contents;
}

const PageFile* first_candidate(PageTable table, std::string_view decoded) {
    std::string path = "/";
    path += decoded.substr(decoded.starts_with('/') ? 1 : 0);
    if (path.ends_with('/')) path += "index.html";
    const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html", "/index.html"};
    for (const std::string& candidate : candidates) {
        for (const PageFile& file : table) {
            if (file.key == candidate) return &file;
        }
    }
    return nullptr;
}

void check(PageTable table, const std::map<std::string_view, std::string>& intact, std::string_view request) {
    const std::string_view path = request.substr(0, request.find_first_of("?#"));
    const std::string decoded = kalemo::decode_uri_path(path.empty() ? "/" : path);
    if (decoded.size() > (path.empty() ? 1 : path.size())) fail("decoding made a path longer");
    if (path.find('%') == std::string_view::npos && !path.empty() && decoded != path) fail("decoding changed a plain path");

    const PageFile* expected = first_candidate(table, decoded);
    if (kalemo::find_page(table, decoded) != expected) fail("the lookup broke the serving order");

    const kalemo::PageResponse response = kalemo::page_response(table, request);
    const auto content = expected ? intact.find(expected->key) : intact.end();
    if (content == intact.end()) {
        if (response.status != 404 || !response.headers.empty() || !response.body.empty()) {
            fail("nothing to serve, yet not a bare 404");
        }
        return;
    }
    if (response.status != 200 || response.body != content->second) fail("the file was not served whole");
    bool typed = false, framed = false;
    for (const auto& [name, value] : response.headers) {
        if (name == "Content-Type") typed = value == kalemo::content_type_header(expected->key) && !value.empty();
        if (name == "Content-Security-Policy") framed = value.find("frame-ancestors 'none'") != std::string::npos;
    }
    if (!typed || !framed) fail("a page served without its type or policy");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SmallTable small;
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    check(kalemo::compiled_pages(), compiled_contents(), request);
    check(small.files, small.intact, request);
    return 0;
}
