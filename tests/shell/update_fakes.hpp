/*
 * Stands in for the outside world of the update flow, so that tests control what is served and can
 * see what was done. A test signs its content with TestKey, gives the public key to the code under
 * test, and scripts the signed content as answers in FakeHttp, which plays them into the caller's
 * sink on the calling thread. The launcher, service and event fakes write into one Journal passed
 * to their constructors, so a test can check the order of steps across them. That Journal has to
 * outlive the fakes, which hold it by reference.
 */
#pragma once
// Fakes for the update flow: a minisign signer made with libsodium, a scripted HTTP client and
// recording stand-ins for the installer and the background service.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sodium.h>

#include "core/shell_api.hpp"
#include "core/update_commands.hpp"
#include "core/update_os.hpp"

// NOTE: the tests describe scripted answers with designated initializers and leave the rest at
// their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kalemo::test {

// The encoded length counts a terminating NUL, which libsodium also writes. Three input bytes give
// a buffer of 5, and dropping the last character leaves the 4 of base64. Empty input gives a
// buffer of 1 and so an empty string.
inline std::string b64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

// Writes key and signature files in minisign's format, so that tests can sign what they serve.
struct TestKey {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    // Eight bytes, the length minisign gives a key id. The same id goes into the key file and the
    // signature file, which is how a verifier pairs them.
    std::string id = "\x11\x22\x33\x44\x55\x66\x77\x88";

    TestKey() {
        // A repeated sodium_init returns 1, not an error, so several keys can be made in one
        // process.
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(pk, sk);
    }

    // An empty key_id means the key's own id; passing another gives a key file whose id differs
    // from the signatures'. The payload is 2 + 8 + 32 = 42 bytes, so 56 base64 characters.
    std::string public_key_file(std::string key_id = {}) const {
        if (key_id.empty()) key_id = id;
        return "untrusted comment: minisign public key\n" +
               b64("Ed" + key_id + std::string(reinterpret_cast<const char*>(pk), sizeof pk)) + "\n";
    }
    // Base64 of the whole key file, comment line included, so the key itself is encoded twice.
    std::string public_key() const { return b64(public_key_file()); }

    // Prehashed signatures are marked "ED" and sign a 64-byte BLAKE2b digest; the others are
    // marked "Ed" and sign the message itself. The mark has to agree with what was signed, or
    // verification fails.
    std::string signature_file(std::string_view message, const std::string& trusted_comment,
                               bool prehashed = true) const {
        unsigned char sig[crypto_sign_BYTES];
        if (prehashed) {
            unsigned char digest[crypto_generichash_BYTES_MAX];
            crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(message.data()),
                               message.size(), nullptr, 0);
            crypto_sign_detached(sig, nullptr, digest, sizeof digest, sk);
        } else {
            crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
        }
        std::string sig_bytes(reinterpret_cast<const char*>(sig), sizeof sig);
        // The second signature covers the raw first signature followed by the comment text,
        // without the "trusted comment: " label. Changing the comment afterwards therefore breaks
        // it.
        std::string global_message = sig_bytes + trusted_comment;
        unsigned char global[crypto_sign_BYTES];
        crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                             global_message.size(), sk);
        return "untrusted comment: signature from minisign secret key\n" +
               b64(std::string(prehashed ? "ED" : "Ed") + id + sig_bytes) + "\ntrusted comment: " + trusted_comment +
               "\n" + b64(std::string(reinterpret_cast<const char*>(global), sizeof global)) + "\n";
    }
    std::string sign(std::string_view message, const std::string& trusted_comment, bool prehashed = true) const {
        return b64(signature_file(message, trusted_comment, prehashed));
    }
};

// Serves scripted answers per address and records every request.
class FakeHttp : public update::HttpClient {
public:
    struct Answer {
        // When set, it wins over the other fields: the sink sees neither status nor body.
        std::optional<std::string> unreachable;  // the client's failure text
        int status = 200;
        std::string body;
        bool send_length = true;
        std::size_t chunk = 0;            // fixed chunk size; 0: the whole body at once
        std::vector<std::size_t> chunks;  // or these sizes in turn
    };
    struct Request {
        std::string url;
        update::HttpHeaders headers;
    };

    std::map<std::string, Answer> answers;
    std::vector<Request> requests;

    void cancel() override {}

    std::optional<std::string> get(const std::string& url, const update::HttpHeaders& headers,
                                   update::HttpBodySink& sink) override {
        // Recorded before the lookup, so requests to addresses without an answer count too.
        requests.push_back({url, headers});
        auto it = answers.find(url);
        if (it == answers.end()) return "Could not resolve host: " + url;
        const Answer& a = it->second;
        if (a.unreachable) return a.unreachable;
        if (!sink.on_response(a.status, a.send_length ? std::optional<std::uint64_t>(a.body.size()) : std::nullopt)) {
            return std::string("aborted by the receiver");
        }
        std::size_t at = 0;
        for (std::size_t i = 0; at < a.body.size(); ++i) {
            // Listed sizes come first, then the fixed size, then everything left. With chunks
            // {10}, chunk 300 and a 1000-byte body the sink gets 10, 300, 300, 300 and 90.
            std::size_t step = i < a.chunks.size() ? a.chunks[i] : a.chunk ? a.chunk : a.body.size();
            step = std::min(step, a.body.size() - at);
            if (!sink.on_chunk(a.body.data() + at, step)) return std::string("aborted by the receiver");
            at += step;
        }
        return std::nullopt;
    }
};

// Shared log of what happened, in order, across the fakes.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> entries;
    void add(std::string entry) {
        // The lock covers adding; a test that reads entries directly must do so once the writers
        // are finished.
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
    }
};

class FakeLauncher : public update::InstallerLauncher {
public:
    explicit FakeLauncher(Journal& journal) : journal_(journal) {}
    std::optional<std::string> failure;
    std::string launched_contents;
    std::filesystem::path launched_path;

    // The contents are copied during the call because the package file may be gone by the time the
    // test looks. A scripted failure is returned after the recording, so a refused launch still
    // shows in the journal.
    std::optional<std::string> launch(const std::filesystem::path& package) override {
        journal_.add("launch");
        launched_path = package;
        std::ifstream in(package, std::ios::binary);
        launched_contents.assign(std::istreambuf_iterator<char>(in), {});
        return failure;
    }

private:
    Journal& journal_;
};

class FakeService : public update::ServiceControl {
public:
    explicit FakeService(Journal& journal) : journal_(journal) {}
    void stop() override { journal_.add("stop"); }
    void start_and_store() override { journal_.add("start"); }

private:
    Journal& journal_;
};

class RecordingEvents : public EventSink {
public:
    explicit RecordingEvents(Journal& journal) : journal_(journal) {}
    std::vector<Json> payloads;
    // The name goes to the shared journal and the payload to this object, so payloads keep the
    // order of events but not their place among the other fakes' entries.
    void emit(const std::string& event, const Json& payload) override {
        journal_.add(event);
        payloads.push_back(payload);
    }

private:
    Journal& journal_;
};

}  // namespace kalemo::test
