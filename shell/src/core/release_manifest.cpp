/*
 * Turns the text of a release feed into a checked manifest, then picks the package that suits a
 * platform. Parsing stops at the first broken rule and returns a sentence naming it, so the caller
 * holds either a complete manifest or a reason. A feed with `platforms` leaves `single` empty, so
 * the fallback to the top-level pair can only yield something for a feed without that member.
 */
#include "core/release_manifest.hpp"

#include <nlohmann/json.hpp>

namespace kalemo::update {
namespace {

using nlohmann::json;

std::optional<PlatformEntry> read_entry(const json& object) {
    auto url = object.find("url");
    auto signature = object.find("signature");
    if (url == object.end() || signature == object.end() || !url->is_string() || !signature->is_string()) {
        return std::nullopt;
    }
    return PlatformEntry{url->get<std::string>(), signature->get<std::string>()};
}

// Optional text fields may be absent or null, but not of another type.
bool read_optional_text(const json& doc, const char* key, std::optional<std::string>& out) {
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

std::variant<ReleaseManifest, std::string> parse_manifest(std::string_view json_text) {
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // next line reports as an error.
    json doc = json::parse(json_text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::string("the release JSON is not a JSON object");

    ReleaseManifest manifest;
    auto version = doc.find("version");
    if (version == doc.end() || !version->is_string()) return std::string("the release JSON has no `version`");
    manifest.version = version->get<std::string>();
    auto semver = SemVer::parse(manifest.version);
    if (!semver) return "the release version `" + manifest.version + "` is not a semantic version";
    manifest.semver = *semver;

    if (!read_optional_text(doc, "notes", manifest.notes)) return std::string("the release `notes` is not text");
    if (!read_optional_text(doc, "pub_date", manifest.pub_date)) {
        return std::string("the release `pub_date` is not text");
    }

    if (auto platforms = doc.find("platforms"); platforms != doc.end()) {
        // Unlike `notes`, a null here counts as present and is refused.
        if (!platforms->is_object()) return std::string("the release `platforms` is not an object");
        for (const auto& [key, value] : platforms->items()) {
            auto entry = value.is_object() ? read_entry(value) : std::nullopt;
            // One bad entry rejects the whole manifest, even when it belongs to a platform the
            // caller never asks for.
            if (!entry) return "the release platform `" + key + "` has no `url` and `signature`";
            manifest.platforms.emplace(key, std::move(*entry));
        }
    } else {
        manifest.single = read_entry(doc);
        if (!manifest.single) return std::string("the release JSON has neither `platforms` nor `url` and `signature`");
    }
    return manifest;
}

// The order of `keys` is the order of preference; the map's own sorting has no influence on the
// choice.
std::optional<PlatformEntry> entry_for(const ReleaseManifest& manifest, const std::vector<std::string>& keys) {
    for (const auto& key : keys) {
        if (auto it = manifest.platforms.find(key); it != manifest.platforms.end()) return it->second;
    }
    return manifest.single;
}

}  // namespace kalemo::update
