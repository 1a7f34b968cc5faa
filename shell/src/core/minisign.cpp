/*
 * Parses minisign key and signature files that arrive wrapped in Base64, then verifies a message
 * against them. Each parser decodes the outer text, splits it into lines and decodes the binary
 * lines again, checking exact sizes before copying fields. StreamVerifier takes the parsed pair,
 * is fed through update and gives its verdict in finish, while verify does all of that for one
 * buffer. Parsing alone proves nothing about a signature: only an empty result from finish does.
 */
#include "core/minisign.hpp"

#include <cstring>
#include <vector>

#include <sodium.h>

namespace kalemo::minisign {
namespace {

void ensure_sodium() {
    // sodium_init is safe to call repeatedly and from several threads.
    static const int ready = sodium_init();
    (void)ready;
}

std::optional<std::string> base64_decode(std::string_view text) {
    ensure_sodium();
    // Four characters carry three bytes, and the extra 3 covers a remainder: 10 characters reserve
    // 9 bytes and need at most 7.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // With an end pointer the decoder may stop early and still succeed, so the end is compared to
    // reject trailing characters.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          " \t\r\n", &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

// The lines of a decoded file, without line ends; a final empty line is not counted.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        // Accepts files with Windows line ends.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

}  // namespace

Parsed<PublicKey> parse_public_key(std::string_view base64_of_file) {
    auto file = base64_decode(base64_of_file);
    if (!file) return std::string("The update public key is not valid Base64");
    // The lines are views into file, which has to stay alive while they are used.
    auto lines = lines_of(*file);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) {
        return std::string("The update public key is not a minisign public key file");
    }
    auto raw = base64_decode(lines[1]);
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, hence the offsets 2
    // and 10 below.
    if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) {
        return std::string("The update public key is not a minisign Ed25519 key");
    }
    PublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

Parsed<Signature> parse_signature(std::string_view base64_of_file) {
    auto file = base64_decode(base64_of_file);
    if (!file) return std::string("The update signature is not valid Base64");
    auto lines = lines_of(*file);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix)) {
        return std::string("The update signature is not a minisign signature file");
    }
    auto raw = base64_decode(lines[1]);
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
    if (!raw || raw->size() != 74 || (raw->compare(0, 2, "Ed") != 0 && raw->compare(0, 2, "ED") != 0)) {
        return std::string("The update signature is not a minisign Ed25519 signature");
    }
    auto global = base64_decode(lines[3]);
    if (!global || global->size() != 64) {
        return std::string("The update signature has no valid signature of its trusted comment");
    }
    Signature sig;
    // Only the case of the second letter tells the two kinds apart.
    sig.prehashed = (*raw)[1] == 'D';
    std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
    std::memcpy(sig.signature.data(), raw->data() + 10, 64);
    // Copied, as the view ends with file, and kept byte for byte because the global signature
    // covers it.
    sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    std::memcpy(sig.global_signature.data(), global->data(), 64);
    return sig;
}

// Splits at blanks and takes the first entry with a value: "timestamp:1 version:0.1.12" gives
// "0.1.12", while a bare "version:" is passed over. The value is only as good as its comment,
// which finish has to confirm first.
std::optional<std::string> signed_version(std::string_view comment) {
    constexpr std::string_view key = "version:";
    std::size_t pos = 0;
    while (pos < comment.size()) {
        auto start = comment.find_first_not_of(" \t", pos);
        if (start == std::string_view::npos) break;
        auto end = comment.find_first_of(" \t", start);
        auto token = comment.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (token.starts_with(key) && token.size() > key.size()) return std::string(token.substr(key.size()));
        if (end == std::string_view::npos) break;
        pos = end;
    }
    return std::nullopt;
}

struct StreamVerifier::State {
    PublicKey key;
    Signature signature;
    crypto_generichash_state hash;
    std::string message;  // only for the legacy kind
    bool overflow = false;
};

StreamVerifier::StreamVerifier(const PublicKey& key, const Signature& signature)
    : state_(std::make_unique<State>()) {
    ensure_sodium();
    state_->key = key;
    state_->signature = signature;
    crypto_generichash_init(&state_->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}

StreamVerifier::~StreamVerifier() = default;

bool StreamVerifier::update(const void* data, std::size_t size) {
    if (state_->signature.prehashed) {
        crypto_generichash_update(&state_->hash, static_cast<const unsigned char*>(data), size);
        return true;
    }
    // Checked before appending, so the buffer never exceeds the limit. The flag stays set, so
    // finish fails even when the caller ignores the false returned here.
    if (state_->message.size() + size > legacy_limit) {
        state_->overflow = true;
        return false;
    }
    state_->message.append(static_cast<const char*>(data), size);
    return true;
}

// Call it once, after the last update, as finalising ends the hash state.
std::optional<std::string> StreamVerifier::finish() {
    auto& s = *state_;
    if (s.overflow) return std::string("The update package is too large for a legacy minisign signature");
    // A signature by another key gets the same text as a bad one.
    if (s.key.key_id != s.signature.key_id) return std::string(verification_failed);

    int message_ok;
    if (s.signature.prehashed) {
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash_final(&s.hash, digest, sizeof digest);
        message_ok = crypto_sign_verify_detached(s.signature.signature.data(), digest, sizeof digest, s.key.key.data());
    } else {
        message_ok = crypto_sign_verify_detached(s.signature.signature.data(),
                                                 reinterpret_cast<const unsigned char*>(s.message.data()),
                                                 s.message.size(), s.key.key.data());
    }
    if (message_ok != 0) return std::string(verification_failed);

    // The global signature covers the 64 signature bytes followed by the comment, so a comment
    // taken from another signature does not verify.
    std::string global(s.signature.signature.begin(), s.signature.signature.end());
    global += s.signature.trusted_comment;
    if (crypto_sign_verify_detached(s.signature.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                    s.key.key.data()) != 0) {
        return std::string(verification_failed);
    }
    return std::nullopt;
}

std::optional<std::string> verify(const PublicKey& key, const Signature& signature, std::string_view message) {
    StreamVerifier verifier(key, signature);
    // The result can be ignored because finish reports an overflow itself.
    verifier.update(message.data(), message.size());
    return verifier.finish();
}

}  // namespace kalemo::minisign
