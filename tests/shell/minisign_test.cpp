/*
 * Checks that signature files and public keys are parsed, that a message is accepted only under
 * the right key with an unaltered signature and trusted comment, and that the signed version is
 * read from that comment. Texts made by the real minisign tool prove compatibility, while keys
 * generated in the tests supply the variants that must fail. Data goes from Base64 text through
 * the parsers into the verifier, either in one call or piece by piece. Parsers return a value or
 * an error text; verification returns nothing on success and a reason on failure.
 */
#include <gtest/gtest.h>

#include "core/minisign.hpp"
#include "core/update_settings.hpp"
#include "update_fakes.hpp"

namespace ms = kalemo::minisign;
using kalemo::test::b64;
using kalemo::test::TestKey;

namespace {

// Made with the minisign tool (a throw-away key): the message "Kalemo package bytes\n" signed
// prehashed (the default) and with -l (legacy), both with "version:0.2.0" in the trusted comment.
constexpr const char* tool_public_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNkI2OUNBMzQ2NjI2ODgzClJXU0RhR0pHbzV5MkJxNnRMV25LL0RubXRUaENV"
    "Tm9zMEV1MTZOUVgvRDM1L1V1SVpFYldJVFUrCg==";
constexpr const char* tool_prehashed =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUlVTRGFHSkdvNXkyQmlTMzRyVWs2QUhnNGxkdWRK"
    "cU1OMkFaZDdYV0p3ek1wRngxY29MR1dCazhDT1lEbnkwYlZWeW0yeWhFS2lPejh4d2d1OWFTMGpDazJDOG91ZmMrYWc4PQp0cnVzdGVkIGNvbW1l"
    "bnQ6IHRpbWVzdGFtcDoxNzY1NzAwMDAwIGZpbGU6cGtnIHZlcnNpb246MC4yLjAKMDlPSUFXbEYvRkFIRzNkTk1qdXZiUUtVRTRWOFV3TitSemJ3"
    "dW9jZEVsN3JtQm9KY25qVlg1a0RVVzl3ZWJ4TkJQcnJwZEJSTUI1bi85a0dyMlRzQnc9PQo=";
constexpr const char* tool_legacy =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUldTRGFHSkdvNXkyQmovS3dxaElqMjIrOGZyK3hB"
    "L2VsR3pmUmlOMHZqaUtlcmh0WXlKa2c0aHVIWXVxczZKdWtTZzFhU1BhWEl6TDk5dlpKbnZWYURYbExHZHZ1d0lISHdzPQp0cnVzdGVkIGNvbW1l"
    "bnQ6IHRpbWVzdGFtcDoxNzY1NzAwMDAwCWZpbGU6cGtnCXZlcnNpb246MC4yLjAKd09zcmRLbVNVdFNLL0VWQWZLY3hkRERyaXBNbzQ5U0U0TzQv"
    "Z1paR3RRWkFJWXN6T3pQalMvM3JMUy8vV2lpcVdadEl6Tnh3NWk2WFNJV1VJcmtwQ3c9PQo=";
// The final newline is part of the signed bytes; without it neither signature would match.
constexpr std::string_view tool_message = "Kalemo package bytes\n";

// Unwraps a parse result that is expected to be good. On an error it first records the parser's
// text as a test failure; std::get then throws, which ends the test, as there is no value to
// return.
template <typename T>
T parsed(const ms::Parsed<T>& result) {
    if (auto* error = std::get_if<std::string>(&result)) ADD_FAILURE() << *error;
    return std::get<T>(result);
}

// The whole path in one step: parse both texts, then verify. No value means the signature holds.
// Inputs that should fail to parse must not come through here, since parsed would report them as
// failures.
std::optional<std::string> check(const std::string& key, const std::string& sig, std::string_view message) {
    return ms::verify(parsed(ms::parse_public_key(key)), parsed(ms::parse_signature(sig)), message);
}

}  // namespace

TEST(Minisign, AcceptsSignaturesMadeByTheMinisignTool) {
    for (const char* sig : {tool_prehashed, tool_legacy}) {
        EXPECT_EQ(check(tool_public_key, sig, tool_message), std::nullopt);
        // The version is taken from the trusted comment, the one the signature covers.
        EXPECT_EQ(ms::signed_version(parsed(ms::parse_signature(sig)).trusted_comment), "0.2.0");
    }
    // The parser itself has to recognise which of the two forms a signature has, as the verifier
    // must hash the message first for one and not for the other.
    EXPECT_TRUE(parsed(ms::parse_signature(tool_prehashed)).prehashed);
    EXPECT_FALSE(parsed(ms::parse_signature(tool_legacy)).prehashed);
}

TEST(Minisign, TheCompiledInKeyIsAMinisignPublicKey) {
    // NOTE: minisign writes the key id in the comment without leading zeros, so the file's length
    // varies from key to key; what matters is that the key parses.
    auto settings = kalemo::update::configured_settings(std::nullopt);
    // The result is not needed: parsed fails the test if the key is unusable.
    parsed(ms::parse_public_key(settings.public_key));
}

TEST(Minisign, RefusesAnythingNotSignedByTheKey) {
    TestKey key;
    // A second, unrelated key pair, used both as a wrong public key and as a wrong signer.
    TestKey other;
    const std::string message = "installer bytes";
    const std::string comment = "timestamp:1 version:1.0.0";
    std::string tampered = message;
    // Flips the lowest bit of one byte, turning the t of "installer" into a u. The length stays
    // the same, so only the signature can reveal the change.
    tampered[3] ^= 1;
    // The right key bytes under another key id.
    const std::string other_id = b64(key.public_key_file("\x01\x02\x03\x04\x05\x06\x07\x08"));
    // A valid signature whose trusted comment was edited afterwards.
    std::string edited = key.signature_file(message, comment);
    edited.replace(edited.find("1.0.0"), 5, "9.9.9");

    // What to verify, with one thing wrong in each case; the label appears in the failure text.
    struct Case {
        const char* what;
        std::string public_key;
        std::string signature;
        std::string message;
    };
    for (bool prehashed : {true, false}) {
        const std::string good = key.sign(message, comment, prehashed);
        const Case cases[] = {
            {"tampered byte", key.public_key(), good, tampered},
            {"wrong key", other.public_key(), good, message},
            {"key id differs", other_id, good, message},
            {"trusted comment edited", key.public_key(), b64(edited), message},
            {"signed by another key", key.public_key(), other.sign(message, comment, prehashed), message},
        };
        // The control: the unaltered set must pass, so that the refusals below come from the one
        // thing changed and not from a broken key or signature.
        EXPECT_EQ(check(key.public_key(), good, message), std::nullopt);
        for (const auto& c : cases) {
            // All of these give the same error, whether the key id, the message or the comment is
            // at fault.
            EXPECT_EQ(check(c.public_key, c.signature, c.message), ms::verification_failed)
                << c.what << (prehashed ? " (prehashed)" : " (legacy)");
        }
    }
}

TEST(Minisign, MalformedKeysAndSignaturesAreRefusedWithAReason) {
    TestKey key;
    const std::string file = key.signature_file("x", "version:1.0.0");
    const std::string lines_only = file.substr(0, file.find("trusted comment"));
    // Damage at different depths: text that is no Base64, too few lines, and a full set of lines
    // whose payloads are far too short. RWQ=, for example, holds only two bytes.
    const std::string signature_cases[] = {
        "not base64 at all!",
        b64("just one line\n"),
        b64(lines_only),
        b64("untrusted comment: x\nRWQ=\ntrusted comment: x\nAAAA\n"),
        file.substr(0, 40),  // raw text, not Base64
    };
    for (const auto& text : signature_cases) {
        EXPECT_TRUE(std::holds_alternative<std::string>(ms::parse_signature(text))) << text;
    }
    // The last case keeps a valid key line and replaces only the line above it, so the usual
    // wording of the comment line is required too.
    const std::string key_cases[] = {"", "%%%", b64("untrusted comment: x\n"), b64("untrusted comment: x\nRWQ=\n"),
                                     b64("comment\n" + key.public_key_file().substr(key.public_key_file().find('\n') + 1))};
    for (const auto& text : key_cases) {
        EXPECT_TRUE(std::holds_alternative<std::string>(ms::parse_public_key(text))) << text;
    }
}

TEST(Minisign, PrehashedVerificationWorksOnAMessageInPieces) {
    TestKey key;
    // Long enough to be fed in many pieces. As 31 is odd, i * 31 runs through all 256 byte values
    // before it repeats, so zero bytes and negative chars occur as well.
    std::string message(100000, '\0');
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>(i * 31);
    // The key and the signature are given up front; the message follows through update, and finish
    // gives the verdict once all of it has been seen.
    ms::StreamVerifier verifier(parsed(ms::parse_public_key(key.public_key())),
                                parsed(ms::parse_signature(key.sign(message, "version:1.0.0"))));
    // 777 does not divide 100000: 128 full pieces cover 99456 bytes and the last one has 544. The
    // minimum keeps that last piece from reading past the end.
    for (std::size_t at = 0; at < message.size(); at += 777) verifier.update(message.data() + at, std::min<std::size_t>(777, message.size() - at));
    EXPECT_EQ(verifier.finish(), std::nullopt);
}

// The version is an entry of its own, set off by tabs or spaces. "subversion:1.0.0" does not count
// because the name must begin the entry, and "version: 1.0.0" gives nothing because the value ends
// at the blank, before it has begun.
TEST(Minisign, FindsTheSignedVersionInTheTrustedComment) {
    struct Case {
        const char* comment;
        std::optional<std::string> version;
    } cases[] = {
        {"timestamp:1765700000\tfile:kalemo.run\tversion:0.2.0", "0.2.0"},
        {"version:1.0.0-rc.1 timestamp:1", "1.0.0-rc.1"},
        {"timestamp:1765700000\tfile:kalemo.run\thashed", std::nullopt},
        {"version: 1.0.0", std::nullopt},
        {"subversion:1.0.0", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ms::signed_version(c.comment), c.version) << c.comment;
}
