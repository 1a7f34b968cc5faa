// libFuzzer target: minisign public keys and signatures as the configuration and the manifest
// carry them (Base64 of the whole file), and verification of whatever parses.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/minisign.hpp"

namespace ms = kalemo::minisign;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first byte picks the reader, so that one corpus reaches both.
    if (text.empty()) return 0;
    bool key = text[0] & 1;
    text.remove_prefix(1);
    if (key) {
        ms::parse_public_key(text);
        return 0;
    }
    auto parsed = ms::parse_signature(text);
    if (auto* sig = std::get_if<ms::Signature>(&parsed)) {
        ms::signed_version(sig->trusted_comment);
        ms::PublicKey any_key{sig->key_id, {}};
        if (!ms::verify(any_key, *sig, text)) __builtin_trap();  // an all-zero key signs nothing
    }
    return 0;
}
