#pragma once
// The update facility: asks the release feed for a newer release, downloads its package to a
// private temporary folder while checking the minisign signature, and starts it as the installer.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/minisign.hpp"
#include "core/update_os.hpp"

namespace kalemo::update {

// How an installation may replace itself: as the user who runs it; a machine-wide one run without
// administrator rights through the system's request for them, when the institution allows that;
// otherwise not at all (IT deploys the new version).
enum class InstallRoute { as_user, ask_for_rights, waits_for_it };

struct Settings {
    std::vector<std::string> endpoints;     // asked in this order
    bool endpoints_fixed = false;           // set by the institution: KALEMO_GUNCELLEME_URL is ignored
    bool updates_off = false;               // the institution deploys versions itself
    InstallRoute install_route = InstallRoute::as_user;
    std::string public_key;                 // Base64 of a minisign public key file
    bool require_signed_version = true;     // the trusted comment must name the release's version
    std::string current_version;            // the running program's
    std::vector<std::string> platform_keys; // `platforms` keys for this build, most specific first
    std::string package_file_name;          // name the package gets on disk (the OS may care about it)
    std::uint64_t max_package_size = 512ull << 20;
    std::uint64_t max_manifest_size = 1ull << 20;
    std::filesystem::path temp_root;        // where the private download folder is made
    // A feed that stops sending, or sends too slowly to ever finish, ends in a failure the page
    // can show and retry, never in a download that hangs.
    Deadlines check_deadlines{std::chrono::seconds(60), std::chrono::seconds(20)};
    Deadlines download_deadlines{std::chrono::minutes(20), std::chrono::seconds(20)};
};

// One release found by a check: all that is needed to download, verify and install it.
struct Update {
    std::string version;
    std::string url;
    std::string signature;
    bool operator==(const Update&) const = default;
};

// A verified package on disk. The file and its private folder are removed when this is destroyed,
// unless `keep` was called because an installer now owns the file.
class DownloadedPackage {
public:
    explicit DownloadedPackage(std::filesystem::path folder, std::filesystem::path file);
    DownloadedPackage(DownloadedPackage&& other) noexcept;
    DownloadedPackage& operator=(DownloadedPackage&&) = delete;
    ~DownloadedPackage();
    const std::filesystem::path& path() const { return file_; }
    void keep() { folder_.clear(); }

private:
    std::filesystem::path folder_;
    std::filesystem::path file_;
};

inline constexpr std::string_view https_required =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view no_valid_manifest = "Could not fetch a valid release JSON from the remote";

// Whether `text` reads as an absolute address (a scheme, "://" and a host).
bool is_absolute_address(std::string_view text);
// The standard reason phrase of an HTTP status, or "" for an unknown one.
std::string_view reason_phrase(int status);

class Updater {
public:
    // Makes an updater; `endpoints` replaces the configured ones when given.
    static std::variant<Updater, std::string> make(Settings settings, HttpClient& http,
                                                   std::optional<std::vector<std::string>> endpoints = {});

    // The newer release, nothing when there is none, or the failure text.
    std::variant<std::optional<Update>, std::string> check();

    // Called with each chunk's length and the announced total size.
    using ChunkObserver = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;
    // Downloads and verifies the package; it is never kept when anything fails.
    std::variant<DownloadedPackage, std::string> download(const Update& update, const ChunkObserver& on_chunk);

    // Starts the installer; on success the caller ends the process.
    std::optional<std::string> install(DownloadedPackage& package, InstallerLauncher& launcher);

private:
    Updater(Settings settings, HttpClient& http, minisign::PublicKey key);
    Settings settings_;
    HttpClient* http_;
    minisign::PublicKey key_;
};

}  // namespace kalemo::update
