/*
 * Carries an update from the release feed to a started installer. `check` asks the endpoints in
 * turn and turns the first usable manifest into an Update; `download` streams that package to a
 * private folder and through the signature verifier in one pass; `install` launches the file. The
 * HTTP client pushes data into sinks, which can abort a transfer and record why. Failures travel
 * back as texts, and the folder belongs to a DownloadedPackage that deletes it unless the
 * installer has taken over.
 */
#include "core/updater.hpp"

#include <algorithm>
#include <fstream>
#include <cctype>
#include <system_error>

#include <sodium.h>

#include "core/release_manifest.hpp"
#include "core/semver.hpp"

namespace kalemo::update {
namespace {

namespace fs = std::filesystem;

bool is_https(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size()) return false;
    return std::equal(scheme.begin(), scheme.end(), url.begin(),
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
}

// Collects a small response body; stops reading past `limit`.
class TextSink : public HttpBodySink {
public:
    explicit TextSink(std::uint64_t limit) : limit_(limit) {}
    // Accepts every status, since check() reads `status_` afterwards and decides what it means.
    bool on_response(int status, std::optional<std::uint64_t>) override {
        status_ = status;
        return true;
    }
    bool on_chunk(const char* data, std::size_t size) override {
        // A body of exactly `limit_` bytes is accepted; the chunk that would pass it is dropped
        // whole and ends the transfer.
        if (body_.size() + size > limit_) {
            too_large_ = true;
            return false;
        }
        body_.append(data, size);
        return true;
    }
    int status_ = 0;
    // Lets check() tell an abort by this sink from a failed connection, as the client reports both
    // as an error.
    bool too_large_ = false;
    std::string body_;
    std::uint64_t limit_;
};

// Writes each chunk to disk and feeds the same bytes to the verifier, so the package need not be
// read back for the signature. It holds references to the file, the verifier and the observer,
// which must outlive the transfer.
class PackageSink : public HttpBodySink {
public:
    PackageSink(std::ofstream& file, minisign::StreamVerifier& verifier, std::uint64_t limit,
                const Updater::ChunkObserver& observer)
        : file_(file), verifier_(verifier), limit_(limit), observer_(observer) {}

    bool on_response(int status, std::optional<std::uint64_t> content_length) override {
        if (status < 200 || status > 299) {
            auto phrase = reason_phrase(status);
            error_ = "Download request failed with status: " + std::to_string(status) +
                     (phrase.empty() ? "" : " " + std::string(phrase));
            return false;
        }
        // Refuses an oversized package before its body arrives. The count in on_chunk is still
        // needed, because the length may be absent.
        if (content_length && *content_length > limit_) return too_large();
        total_ = content_length;
        return true;
    }

    bool on_chunk(const char* data, std::size_t size) override {
        received_ += size;
        // Tested before the write, so the file does not grow past the limit.
        if (received_ > limit_) return too_large();
        if (!file_.write(data, static_cast<std::streamsize>(size))) {
            error_ = "The update package could not be written to the temporary folder";
            return false;
        }
        if (!verifier_.update(data, size)) {
            error_ = "The update package is too large for a legacy minisign signature";
            return false;
        }
        if (observer_) observer_(size, total_);
        return true;
    }

    std::optional<std::string> error_;

private:
    bool too_large() {
        // The default limit of 512 << 20 reads as "512 MiB"; one that is not a whole number of
        // MiB, such as 1500000, reads as "1500000 bytes".
        error_ = "The update package is larger than the allowed " +
                 (limit_ % (1u << 20) == 0 ? std::to_string(limit_ >> 20) + " MiB" : std::to_string(limit_) + " bytes");
        return false;
    }

    std::ofstream& file_;
    minisign::StreamVerifier& verifier_;
    std::uint64_t limit_;
    const Updater::ChunkObserver& observer_;
    std::optional<std::uint64_t> total_;
    std::uint64_t received_ = 0;
};

std::string random_suffix() {
    unsigned char bytes[8];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

// A fresh folder that only this user can enter; creating it fails rather than reuse anything there.
std::variant<fs::path, std::string> make_private_folder(const fs::path& root) {
    std::error_code ec;
    fs::path folder = root / ("kalemo-update-" + random_suffix());
    // create_directory returns false without setting an error when the folder already exists, so
    // both results are tested.
    if (!fs::create_directory(folder, ec) || ec) {
        return "The temporary folder for the update could not be created: " + ec.message();
    }
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    return folder;
}

}  // namespace

DownloadedPackage::DownloadedPackage(fs::path folder, fs::path file)
    : folder_(std::move(folder)), file_(std::move(file)) {}

// The source's folder is cleared explicitly because a moved-from path has no guaranteed value;
// otherwise both destructors could remove the same folder.
DownloadedPackage::DownloadedPackage(DownloadedPackage&& other) noexcept
    : folder_(std::move(other.folder_)), file_(std::move(other.file_)) {
    other.folder_.clear();
}

// An empty folder marks an object that was moved from or kept. The error_code overload keeps a
// failed removal from throwing out of the destructor.
DownloadedPackage::~DownloadedPackage() {
    if (folder_.empty()) return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

bool is_absolute_address(std::string_view text) {
    auto sep = text.find("://");
    if (sep == 0 || sep == std::string_view::npos || sep + 3 >= text.size()) return false;
    auto scheme = text.substr(0, sep);
    bool scheme_ok = std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                     std::all_of(scheme.begin(), scheme.end(), [](char c) {
                         return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
                     });
    // Without the cast, bytes above 0x7f would be negative where char is signed and would count as
    // blanks.
    bool no_blanks = std::none_of(text.begin(), text.end(),
                                  [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; });
    return scheme_ok && no_blanks && text[sep + 3] != '/';
}

std::string_view reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 429: return "Too Many Requests";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        default: return "";
    }
}

// Only the client's address is kept, so the client must outlive the updater.
Updater::Updater(Settings settings, HttpClient& http, minisign::PublicKey key)
    : settings_(std::move(settings)), http_(&http), key_(key) {}

// One endpoint without https rejects the whole list. The key is parsed here, so a bad one is
// reported before any request is made.
std::variant<Updater, std::string> Updater::make(Settings settings, HttpClient& http,
                                                 std::optional<std::vector<std::string>> endpoints) {
    if (endpoints) {
        if (!std::all_of(endpoints->begin(), endpoints->end(), [](const auto& url) { return is_https(url); })) {
            return std::string(https_required);
        }
        settings.endpoints = std::move(*endpoints);
    }
    auto key = minisign::parse_public_key(settings.public_key);
    if (auto* error = std::get_if<std::string>(&key)) return *error;
    return Updater(std::move(settings), http, std::get<minisign::PublicKey>(key));
}

std::variant<std::optional<Update>, std::string> Updater::check() {
    auto current = SemVer::parse(settings_.current_version);
    std::optional<std::string> transport_error;
    // Set once any endpoint has responded. A connection error is returned only when none did: one
    // unreachable feed followed by a 404 gives `no_valid_manifest`, two unreachable feeds give the
    // error of the second.
    bool answered = false;

    for (const auto& endpoint : settings_.endpoints) {
        TextSink sink(settings_.max_manifest_size);
        sink.deadlines = settings_.check_deadlines;
        if (auto error = http_->get(endpoint, {{"Accept", "application/json"}}, sink)) {
            // An oversized manifest still counts as an answer, although the client reports the
            // aborted transfer as a failure.
            if (sink.too_large_) answered = true;
            else transport_error = std::move(error);
            continue;
        }
        // 204 means there is no update and ends the check without asking the remaining endpoints.
        if (sink.status_ == 204) return std::optional<Update>{};
        answered = true;
        if (sink.status_ < 200 || sink.status_ > 299) continue;
        auto parsed = parse_manifest(sink.body_);
        auto* manifest = std::get_if<ReleaseManifest>(&parsed);
        if (!manifest) continue;

        // The first valid manifest decides: at 1.4.0, a feed that also announces 1.4.0 ends the
        // check with no update. If the current version cannot be parsed, the comparison is
        // skipped.
        if (current && !(manifest->semver > *current)) return std::optional<Update>{};
        auto entry = entry_for(*manifest, settings_.platform_keys);
        // A missing platform entry ends the check with an error; later endpoints are not tried.
        if (!entry) {
            return "The platform `" + (settings_.platform_keys.empty() ? std::string() : settings_.platform_keys.back()) +
                   "` was not found in the response `platforms` object";
        }
        return std::optional<Update>(Update{manifest->version, entry->url, entry->signature});
    }
    if (transport_error && !answered) return *transport_error;
    return std::string(no_valid_manifest);
}

std::variant<DownloadedPackage, std::string> Updater::download(const Update& update, const ChunkObserver& on_chunk) {
    if (!is_https(update.url)) return std::string("The update package address must use `https`");
    auto signature = minisign::parse_signature(update.signature);
    if (auto* error = std::get_if<std::string>(&signature)) return *error;
    const auto& sig = std::get<minisign::Signature>(signature);

    auto folder = make_private_folder(settings_.temp_root);
    if (auto* error = std::get_if<std::string>(&folder)) return *error;
    // Created before the file is opened, so every early return below removes the folder. The
    // stream is declared later and therefore closed first, which matters on Windows, where an open
    // file may not be deletable.
    DownloadedPackage package(std::get<fs::path>(folder), std::get<fs::path>(folder) / settings_.package_file_name);

    std::ofstream file(package.path(), std::ios::binary | std::ios::trunc);
    if (!file) return std::string("The update package could not be written to the temporary folder");
    minisign::StreamVerifier verifier(key_, sig);
    PackageSink sink(file, verifier, settings_.max_package_size, on_chunk);
    sink.deadlines = settings_.download_deadlines;

    auto transport_error = http_->get(update.url, {{"Accept", "application/octet-stream"}}, sink);
    // Looked at first because an abort by the sink also makes the client report a failure, and the
    // sink's text names the actual cause.
    if (sink.error_) return *sink.error_;
    if (transport_error) return *transport_error;
    // Closing flushes the last buffered bytes, so a full disk may show only now; the stream is
    // tested again for that reason.
    file.close();
    if (!file) return std::string("The update package could not be written to the temporary folder");

    // The verdict covers the whole package, so it can be asked for only after the last chunk.
    if (auto error = verifier.finish()) return *error;
    // A valid signature proves the key but not the release: an older package signed with the same
    // key would pass if the feed listed it under a newer version. Comparing the signed version
    // with the announced one rules that out.
    if (settings_.require_signed_version) {
        auto signed_for = minisign::signed_version(sig.trusted_comment);
        if (!signed_for) return std::string("The update signature names no version in its trusted comment");
        if (*signed_for != update.version) {
            return "The update was signed for version " + *signed_for + " but the release feed announces version " +
                   update.version;
        }
    }
    return package;
}

// The folder is released only after a successful launch; after a failure the package still owns it
// and deletes it when destroyed.
std::optional<std::string> Updater::install(DownloadedPackage& package, InstallerLauncher& launcher) {
    if (auto error = launcher.launch(package.path())) return error;
    package.keep();
    return std::nullopt;
}

}  // namespace kalemo::update
