// libFuzzer target: the release feed's manifest reader and the version order behind it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/release_manifest.hpp"

// The same bytes go to both readers in turn; input that neither accepts just returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = kalemo::update::parse_manifest(text);
    if (auto* manifest = std::get_if<kalemo::update::ReleaseManifest>(&parsed)) {
        kalemo::update::entry_for(*manifest, {"linux-x86_64-makeself", "linux-x86_64"});
        // The manifest holds its version as text and parsed, so parsing the text again must give
        // an equal value.
        auto again = kalemo::SemVer::parse(manifest->version);
        if (!again || *again != manifest->semver) __builtin_trap();
    }
    // Trying the raw input as a version reaches that parser without a valid manifest around it.
    if (auto version = kalemo::SemVer::parse(text)) {
        if ((*version <=> *version) != 0) __builtin_trap();
    }
    return 0;
}
