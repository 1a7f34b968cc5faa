/*
 * Checks how a request path becomes a response from a table of Brotli-compressed pages: the path
 * is matched to a key, the file is unpacked and the headers are added. Small tables made by hand
 * pin down the lookup order and the fallback, and streams packed on the spot show which damage the
 * unpacking detects. The tests at the end use the table built into the program and compare it with
 * the source tree. They therefore need the page sources and the vendor package on disk at the
 * configured source folder.
 */
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "core/page_table.hpp"

namespace kalemo {
namespace {

namespace fs = std::filesystem;

// Keys only: lookup never reads the data.
const PageFile fixture[] = {
    {"/about.html", nullptr, 0, 0},        {"/docs/index.html", nullptr, 0, 0}, {"/docs/intro.html", nullptr, 0, 0},
    {"/index.html", nullptr, 0, 0},        {"/style.css", nullptr, 0, 0},       {"/vendor/qrcode.js", nullptr, 0, 0},
};

TEST(PageLookup, FollowsTheServingOrder) {
    // The request on the left must be served by the key on the right. Later rules apply only when
    // the earlier ones find no key.
    const struct {
        const char* request;
        const char* served;
    } cases[] = {
        {"/style.css", "/style.css"},              // unchanged
        {"style.css", "/style.css"},               // relative to the root
        {"/about", "/about.html"},                 // + ".html"
        {"/docs", "/docs/index.html"},             // + "/index.html"
        {"/docs/", "/docs/index.html"},            // "/" means its index.html
        {"/docs/intro", "/docs/intro.html"},
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/vendor/qrcode.js", "/vendor/qrcode.js"},
        {"/vendor/qrcode", "/index.html"},         // no extension is guessed but ".html"
        {"/missing.png", "/index.html"},           // everything else falls back to index.html
        {"/about/", "/index.html"},                // "/about/index.html" does not exist
        {"/../index.html", "/index.html"},
    };
    for (const auto& c : cases) {
        const PageFile* file = find_page(fixture, c.request);
        // The lookup may return null, so this has to stop the test before the key is read.
        ASSERT_NE(file, nullptr) << c.request;
        EXPECT_EQ(file->key, c.served) << c.request;
    }
}

TEST(PageLookup, TableWithoutIndexAnswersNothingForUnknownPaths) {
    const PageFile only_css[] = {{"/style.css", nullptr, 0, 0}};
    // The fallback is itself a table entry. Where /index.html is missing, an unknown path has no
    // answer, and callers must expect null.
    EXPECT_EQ(find_page(only_css, "/nothing"), nullptr);
    EXPECT_NE(find_page(only_css, "/style.css"), nullptr);
}

TEST(PageLookup, ResponseWhereNothingAnswersIsNotFoundWithoutBody) {
    const PageFile only_css[] = {{"/style.css", nullptr, 0, 0}};
    // The same gap seen one level higher: the null from the lookup becomes a 404 with neither
    // headers nor body, even when the request has a query.
    const PageResponse response = page_response(only_css, "/nothing?x=1");
    EXPECT_EQ(response.status, 404);
    EXPECT_TRUE(response.headers.empty());
    EXPECT_TRUE(response.body.empty());
}

TEST(PageLookup, ContentTypeComesFromTheExtension) {
    // The bare type and the header value are listed apart because text formats, SVG and JSON among
    // them, get a charset in the header while images such as PNG and unknown types do not. Case is
    // ignored, as in .PNG. A dot in a folder name is no extension, and of .tar.gz only the last
    // part counts.
    const struct {
        const char* key;
        const char* type;
        const char* header;
    } cases[] = {
        {"/index.html", "text/html", "text/html; charset=utf-8"},
        {"/style.css", "text/css", "text/css; charset=utf-8"},
        {"/app.js", "text/javascript", "text/javascript; charset=utf-8"},
        {"/logo.svg", "image/svg+xml", "image/svg+xml; charset=utf-8"},
        {"/icon.PNG", "image/png", "image/png"},
        {"/data.json", "application/json", "application/json; charset=utf-8"},
        {"/vendor.d/README", "application/octet-stream", "application/octet-stream"},
        {"/archive.tar.gz", "application/octet-stream", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(content_type(c.key), c.type) << c.key;
        EXPECT_EQ(content_type_header(c.key), c.header) << c.key;
    }
}

TEST(PageLookup, RequestPathsArePercentDecoded) {
    EXPECT_EQ(decode_uri_path("/a%20b.html"), "/a b.html");
    // The decoder yields raw bytes: these two together are the UTF-8 form of ü.
    EXPECT_EQ(decode_uri_path("/%C3%BC"), "/\xC3\xBC");
    // A percent sign without two hexadecimal digits after it is kept as it stands, be it at the
    // end, before other letters or cut short after one digit. Such a path is not an error.
    EXPECT_EQ(decode_uri_path("/100%"), "/100%");
    EXPECT_EQ(decode_uri_path("/%zz%4"), "/%zz%4");
}

// Packs a text for the tests below. The buffer starts at the encoder's upper bound plus a margin
// and is cut to the real length afterwards.
std::string compress(const std::string& text) {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
    // Goes in as the room available and comes back as the number of bytes written.
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// Only a view of the string's bytes: the string must outlive the PageFile that points to it.
const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(PageDecompression, RefusesDamagedOrMislabelledStreams) {
    const std::string text = "<p>Merhaba dünya</p>";
    const std::string packed = compress(text);
    // The fields are the key, the packed data, its packed size and the size expected after
    // unpacking. The undamaged stream comes first, as the control for the refusals below.
    EXPECT_EQ(decompress({"/a.html", bytes(packed), packed.size(), text.size()}), text);

    const std::string empty = compress("");
    // An empty page still has a packed stream of its own. It must unpack to an empty text, which
    // is different from the missing value that reports damage.
    EXPECT_EQ(decompress({"/e.html", bytes(empty), empty.size(), 0}), "");

    EXPECT_EQ(decompress({"/a.html", bytes(packed), packed.size() - 2, text.size()}), std::nullopt);  // cut short
    EXPECT_EQ(decompress({"/a.html", bytes(packed), packed.size(), text.size() - 1}), std::nullopt);  // longer
    EXPECT_EQ(decompress({"/a.html", bytes(packed), packed.size(), text.size() + 1}), std::nullopt);  // shorter
    const std::string garbage = "not brotli at all";
    EXPECT_EQ(decompress({"/a.html", bytes(garbage), garbage.size(), 10}), std::nullopt);
}

// Binary mode keeps the bytes exactly as stored. A file that cannot be opened reads as empty, so a
// missing source shows up as a mismatch with any page that has content.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

TEST(CompiledPages, EveryPageFileRoundTripsThroughCompression) {
    const fs::path root = fs::path(KALEMO_SOURCE_DIR);
    // The keys the table ought to have, gathered from the source folder and compared with the real
    // ones at the end.
    std::set<std::string> on_disk;
    for (const auto& entry : fs::recursive_directory_iterator(root / "src")) {
        const std::string relative = fs::relative(entry.path(), root / "src").generic_string();
        // Hidden entries are left out at every depth: the first test catches one at the top, such
        // as .x/y, and the search for "/." one further down, such as a/.b.
        if (entry.is_regular_file() && !relative.starts_with('.') && relative.find("/.") == std::string::npos) {
            on_disk.insert("/" + relative);
        }
    }
    // This page comes from an installed package and not from src, so the walk cannot find it.
    on_disk.insert("/vendor/qrcode.js");

    std::set<std::string> compiled;
    for (const PageFile& file : compiled_pages()) {
        compiled.insert(std::string(file.key));
        // Leads a key back to its source file. The leading slash has to go first: joined with an
        // absolute path, the root would be discarded and "/app.js" looked up at the top of the
        // file system.
        const fs::path source = file.key == "/vendor/qrcode.js"
                                    ? root / "node_modules/qrcode-generator/dist/qrcode.js"
                                    : root / "src" / std::string(file.key.substr(1));
        const auto content = decompress(file);
        ASSERT_TRUE(content) << file.key;
        EXPECT_EQ(*content, read_file(source)) << file.key;
        // Very small or empty files may grow a little when packed, hence the 16 bytes of leeway.
        EXPECT_LT(file.compressed_size, file.original_size + 16) << file.key;
    }
    // Comparing whole sets finds both a page missing from the table and one whose source is gone.
    EXPECT_EQ(compiled, on_disk);
    EXPECT_EQ(find_page(compiled_pages(), "/")->key, "/index.html");
}

TEST(PageResponses, EveryFileIsSentWithItsTypeAndThePagePolicy) {
    // The header adds frame-ancestors to the shared policy because browsers ignore that directive
    // in a meta element. The document's own copy, checked in the last test, goes without it.
    const std::string policy = std::string(page_policy) + "; frame-ancestors 'none'";
    for (const char* path : {"/", "/app.js", "/style.css", "/logo.svg", "/vendor/qrcode.js", "/no-such-file"}) {
        const PageResponse response = page_response(compiled_pages(), path);
        ASSERT_EQ(response.status, 200) << path;
        // The type follows the file that was served and not the path asked for: /no-such-file is
        // answered with index.html and must therefore be sent as HTML.
        const decltype(response.headers) expected = {
            {"Content-Type", content_type_header(find_page(compiled_pages(), path)->key)},
            {"Cache-Control", "no-cache"},
            {"Content-Security-Policy", policy},
        };
        EXPECT_EQ(response.headers, expected) << path;
    }
    // Readable source text in the body shows that pages are sent unpacked.
    EXPECT_NE(page_response(compiled_pages(), "/app.js").body.find("'use strict'"), std::string::npos);
}

TEST(PageResponses, TheDocumentStatesThePolicyForAPageOpenedOutsideTheProgram) {
    const std::string html = page_response(compiled_pages(), "/index.html").body;
    // The text must match to the character, so a change of the policy in the code has to be made
    // in index.html as well.
    const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(page_policy) + "\">";
    EXPECT_NE(html.find(meta), std::string::npos) << "index.html and the shell state the same policy";
}

}  // namespace
}  // namespace kalemo
