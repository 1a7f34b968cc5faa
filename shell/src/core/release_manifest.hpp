#pragma once
// The release feed's manifest: version, optional notes and date, and a package address with its
// minisign signature per platform (or one pair at the top level).
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/semver.hpp"

namespace kalemo::update {

struct PlatformEntry {
    std::string url;
    std::string signature;  // Base64 of the minisign signature file
};

struct ReleaseManifest {
    std::string version;
    SemVer semver;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::map<std::string, PlatformEntry> platforms;
    std::optional<PlatformEntry> single;  // top-level url and signature
};

// The manifest, or why the text is not a valid one.
std::variant<ReleaseManifest, std::string> parse_manifest(std::string_view json_text);

// The entry under the first of `keys` present in `platforms`, else the top-level pair.
std::optional<PlatformEntry> entry_for(const ReleaseManifest& manifest, const std::vector<std::string>& keys);

}  // namespace kalemo::update
