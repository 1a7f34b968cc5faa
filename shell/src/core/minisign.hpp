#pragma once
// minisign public keys and signatures, verified with libsodium. Both signature kinds are
// understood: "Ed" signs the file itself, "ED" signs its BLAKE2b-512 hash. The trusted comment is
// covered by a second, global signature.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kalemo::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// Either the parsed value or a text saying what is wrong with the input.
template <typename T>
using Parsed = std::variant<T, std::string>;

// `text` is the Base64 encoding of a whole public key file (its comment line and its key line).
Parsed<PublicKey> parse_public_key(std::string_view base64_of_file);
// `text` is the Base64 encoding of a whole signature file (four lines).
Parsed<Signature> parse_signature(std::string_view base64_of_file);

// The value of the "version:" entry of a trusted comment, if it has one.
std::optional<std::string> signed_version(std::string_view trusted_comment);

inline constexpr std::string_view verification_failed = "The signature verification failed";

// Checks a message that arrives in pieces. An "Ed" signature needs the message itself, so its
// verifier keeps it (up to `legacy_limit` bytes); an "ED" signature only needs the running hash.
class StreamVerifier {
public:
    static constexpr std::uint64_t legacy_limit = 64ull << 20;

    StreamVerifier(const PublicKey& key, const Signature& signature);
    ~StreamVerifier();
    StreamVerifier(const StreamVerifier&) = delete;
    StreamVerifier& operator=(const StreamVerifier&) = delete;

    // False when the message has outgrown what this kind of signature can be checked for.
    bool update(const void* data, std::size_t size);
    // Empty when the message and the trusted comment are signed by the key; otherwise why not.
    std::optional<std::string> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// One-shot form, for small messages.
std::optional<std::string> verify(const PublicKey& key, const Signature& signature, std::string_view message);

}  // namespace kalemo::minisign
