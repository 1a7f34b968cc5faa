/*
 * Answers the service's JSON API over HTTP and decides which WebSocket may join the current room.
 * A request enters through handle, which checks Host and Origin before route picks a handler by
 * path; a handler returns a reply or throws ApiError, which handle turns into an error reply. One
 * room is open at a time: pair_create replaces it and admit_socket compares each join against it.
 * Model and GPU downloads are progress counters moved on by timers from hub_.after, which
 * status_reply reports and mikrofon and gpu_indir consult. No member is locked, so requests and
 * timer callbacks must run on the same thread.
 */
#include "service.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <unordered_map>

#include "api.hpp"
#include "dictations.hpp"
#include "text.hpp"

#if defined(_WIN32)
#include <windows.h>

#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

namespace kalemo::service {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kJsonLimit = 1024 * 1024;
// Five minutes at 32 kbit/s is 1.2 MB; WebKitGTK records AAC in MP4 at a higher rate, so the
// limit leaves room for about 200 kbit/s.
constexpr std::size_t kAudioLimit = 8 * 1024 * 1024;
// A client that gives this many wrong room codes within the window is refused every code until the
// oldest leaves the window: ten a minute make the 32^6 codes a matter of a thousand years.
constexpr std::size_t kMaxFailedJoins = 10;
constexpr auto kFailedJoinWindow = std::chrono::minutes(1);
// The page and a simulator or two: a room never needs more.
constexpr std::size_t kMaxRoomSockets = 8;

// Under about a second of Opus at 32 kbit/s: too short to hold speech.
constexpr std::size_t kMinSpeechBytes = 4000;

// The origin the shell serves the page under on this platform.
#if defined(_WIN32)
constexpr std::string_view kPageOrigin = "http://kalemo.localhost";
#else
constexpr std::string_view kPageOrigin = "kalemo://localhost";
#endif

// The spelling is part of the contract: templates_post accepts a branch only if it equals one of
// these byte for byte, and templates_get sends the same list to the page. Changing an entry makes
// saves under its old name fail with 400.
const std::vector<std::string> kBranches = {
    "Acil Tıp",   "Aile Hekimliği",          "Dahiliye", "Kardiyoloji", "Göğüs Hastalıkları",
    "Nöroloji",   "Genel Cerrahi",           "Ortopedi", "Pediatri",    "Kadın Hastalıkları ve Doğum",
    "Psikiyatri", "Enfeksiyon Hastalıkları", "Diğer"};

// Fills all n bytes from the operating system's generator, as room codes, tokens and keys must not
// be predictable.
void random_bytes(unsigned char* out, std::size_t n) {
#if defined(_WIN32)
    // Ending the process is preferred to carrying on with a buffer that was never filled, which
    // would give a guessable code or key.
    if (BCryptGenRandom(nullptr, out, static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) std::abort();
#else
    std::size_t done = 0;
    // getrandom may deliver fewer bytes than asked, or -1 when a signal interrupts it, so only
    // positive counts move the position forward.
    while (done < n) {
        const auto got = getrandom(out + done, n - done, 0);
        if (got > 0) done += static_cast<std::size_t>(got);
    }
#endif
}

std::string new_room_code() {
    static constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";  // no 0/O, 1/I
    std::array<unsigned char, 6> bytes{};
    random_bytes(bytes.data(), bytes.size());
    std::string code;
    // The alphabet has 32 characters and 256 is a multiple of 32, so the remainder favours no
    // character. An alphabet of another length, say 30, would make some characters more frequent.
    for (const auto b : bytes) code += kAlphabet[b % kAlphabet.size()];
    return code;
}

// Returns 256 random bits as 43 base64url characters, which can stand in a URL fragment without
// escaping. It serves both for the room token and for the key in the QR link.
std::string new_room_key() {
    static constexpr std::string_view kBase64Url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::array<unsigned char, 33> bytes{};  // 32 key bytes, padded to a multiple of three
    random_bytes(bytes.data(), 32);
    std::string out;
    for (std::size_t i = 0; i < 33; i += 3) {
        // Three bytes make 24 bits, cut into four 6-bit indexes from the top down. The 33 bytes
        // therefore give 11 rounds and 44 characters.
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kBase64Url[(v >> 18) & 63];
        out += kBase64Url[(v >> 12) & 63];
        out += kBase64Url[(v >> 6) & 63];
        out += kBase64Url[v & 63];
    }
    // 42 characters carry 252 bits and the 43rd carries the last 4 plus two zero bits. The 44th
    // comes only from the zero padding byte, so dropping it loses nothing.
    out.resize(43);  // 256 bits, unpadded
    return out;
}

// Splits on ASCII spaces, tabs and line breaks; runs of them yield no empty words, and blank text
// yields an empty list. Punctuation stays attached, so "ağrı" and "ağrı," are different words to
// changed_words.
std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    for (const char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            if (!current.empty()) words.push_back(std::move(current));
            // After the move the string's content is unspecified, so it has to be cleared before
            // the next word is collected.
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

// Words of the final text that were not in the delivered text, counted with multiplicity.
long long changed_words(const std::vector<std::string>& delivered, const std::vector<std::string>& final_words) {
    // Holds how many copies of each delivered word are still unmatched. With delivered "a a b" and
    // final "a c a a", two of the a's are matched, c and the third a are not, and the result is 2.
    // Deleted or reordered words add nothing.
    std::unordered_map<std::string, long long> left;
    for (const auto& w : delivered) ++left[w];
    long long changed = 0;
    for (const auto& w : final_words) {
        auto it = left.find(w);
        if (it != left.end() && it->second > 0) {
            --it->second;
        } else {
            ++changed;
        }
    }
    return changed;
}

}  // namespace

// Takes the raw target, query included, so it matches on the prefix rather than on the whole path.
// Recordings get the larger limit, every other target the JSON one.
std::size_t body_limit(std::string_view target) {
    return target.starts_with("/api/mikrofon/") ? kAudioLimit : kJsonLimit;
}

Service::Service(Store& store, Hub& hub, Config config)
    : store_(store),
      hub_(hub),
      config_(std::move(config)),
      model_(config_.model),
      relay_(config_.relay),
      gpu_(config_.gpu) {}

void Service::start() {
    // 40 steps of 500 ms bring the model to ready after about 20 seconds; the empty reason means
    // this walk cannot fail. Without model_download the state stays as the configuration gave it.
    if (config_.model_download) walk_model(config_.model.total, 40, 500ms, "");
}

bool Service::origin_allowed(std::string_view origin) const {
    if (origin.empty()) return true;  // not a browser page: nothing cross-origin to guard
    if (origin == kPageOrigin) return true;
    const auto port = std::to_string(config_.port);
    // The service's own loopback origins count only in simulator mode, and only with the exact
    // port. Otherwise a page has to come from the shell's origin or from one listed in
    // extra_origins.
    if (config_.sim && (origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port)) return true;
    return std::find(config_.extra_origins.begin(), config_.extra_origins.end(), origin) != config_.extra_origins.end();
}

// A name that resolves elsewhere (DNS rebinding) must not reach the service.
bool Service::host_allowed(std::string_view host) const {
    if (host.empty()) return true;
    const auto port = std::to_string(config_.port);
    return host == "127.0.0.1" || host == "localhost" || host == "127.0.0.1:" + port || host == "localhost:" + port;
}

// Turns each request into a reply, including those whose handler throws. Host and Origin are
// checked first, so a refused request reaches no handler and changes no state.
Reply Service::handle(const Request& request) {
    const std::string_view target = request.target;
    const std::string_view path = target.substr(0, target.find('?'));
    if (!host_allowed(request.host)) return error_reply(421, "Bu sunucu adına hizmet verilmiyor.");
    if (!origin_allowed(request.origin)) return error_reply(403, "Bu kaynaktan gelen isteklere izin verilmiyor.");
    Reply reply;
    // A preflight is answered for every path without routing, so an unknown path also gets 204
    // here and its 404 only on the real request.
    if (request.method == "OPTIONS") {
        reply.status = 204;
        reply.content_type.clear();
        reply.headers = {{"Access-Control-Allow-Methods", "GET, POST, DELETE, OPTIONS"},
                         {"Access-Control-Allow-Headers", "Content-Type"},
                         {"Access-Control-Max-Age", "600"}};
        if (request.private_network_preflight)
            reply.headers.emplace_back("Access-Control-Allow-Private-Network", "true");
    } else {
        try {
            reply = route(request, path);
        } catch (const ApiError& e) {
            reply = error_reply(e.status, e.message);
        } catch (const StoreError&) {
            reply = error_reply(500, "Veri deposuna yazılamadı; istek kaydedilmedi.");
        } catch (const std::exception&) {
            reply = error_reply(500, "Beklenmeyen bir hata oluştu.");
        }
    }
    // Added after the try block so that error replies carry it too; without it the browser would
    // hide the status and message from the page. The origin is echoed rather than fixed, hence
    // Vary, which keeps a cache from reusing the reply for another origin.
    if (!request.origin.empty()) {
        reply.headers.emplace_back("Access-Control-Allow-Origin", request.origin);
        reply.headers.emplace_back("Vary", "Origin");
    }
    return reply;
}

Reply Service::route(const Request& request, std::string_view path) {
    const auto& m = request.method;
    // Throws 405 unless the method matches. The comma operator in the lines below runs this check
    // before the handler, so a wrong method has no side effects. Where POST is tested first, the
    // check then leaves GET as the only other choice.
    const auto only = [&](std::string_view method) {
        if (m != method) throw ApiError{405, "Bu yol " + std::string(method) + " isteği bekliyor."};
    };
    if (path == "/api/status/") return only("GET"), status_reply();
    if (path == "/api/pair/create/") return only("POST"), pair_create(request);
    if (path == "/api/mikrofon/") return only("POST"), mikrofon(request);
    if (path == "/api/settings/") return m == "POST" ? settings_post(request) : (only("GET"), settings_get());
    if (path == "/api/copy/") return only("POST"), copy(request);
    if (path == "/api/report/") return only("POST"), report(request);
    if (path == "/api/sablonlar/") return m == "POST" ? templates_post(request) : (only("GET"), templates_get());
    if (path.starts_with("/api/sablonlar/") && path.ends_with("/")) {
        // The prefix is 15 characters and the closing slash one more: "/api/sablonlar/abc/" has
        // 19, so 3 are taken from position 15. The exact path "/api/sablonlar/" was handled above,
        // which keeps size() - 16 from wrapping below zero. An empty id or one with a slash falls
        // through to 404.
        const auto id = path.substr(15, path.size() - 16);
        if (!id.empty() && id.find('/') == std::string_view::npos) return only("DELETE"), templates_delete(id);
    }
    if (path == "/api/bildirim/") return only("POST"), bildirim(request);
    if (path == "/api/gpu/indir/") return only("POST"), gpu_indir(request);
    if (config_.sim && path.starts_with("/sim/")) return sim(request, path);
    throw ApiError{404, "Böyle bir yol yok."};
}

Reply Service::status_reply() {
    json body = {
        {"model",
         {{"status", model_.status},
          {"downloaded", model_.downloaded},
          {"total", model_.total},
          {"neden", nullable(model_.neden)}}},
        {"relay", {{"durum", relay_.durum}, {"neden", nullable(relay_.neden)}, {"detay", relay_.detay}}},
    };
    // The gpu object is left out entirely until a card state has been reported, so a client has to
    // cope with its absence.
    if (gpu_.reported) {
        body["gpu"] = {{"kart", gpu_.kart},           {"kullaniliyor", gpu_.kullaniliyor},
                       {"hata", nullable(gpu_.hata)}, {"paket", nullable(gpu_.paket)},
                       {"indirilen", gpu_.indirilen}, {"toplam", gpu_.toplam}};
    }
    return json_reply(200, body);
}

// A room ends only at the word of the page that made it (its token), or once no socket is left in
// it (a reloaded page that lost its token): another program cannot take the physician's room away.
Reply Service::pair_create(const Request& request) {
    if (!room_.empty()) {
        std::string token;
        // An empty body counts as no token. That is enough when no room is open or the open one
        // has no sockets, and is refused with 409 otherwise.
        if (!request.body.empty()) token = optional_text(parse_object(request), "room_token").value_or("");
        if (token != room_token_ && hub_.clients(room_) > 0) {
            throw ApiError{409, "Açık oda yalnızca onu açan sayfa tarafından kapatılabilir."};
        }
        // Has to run before room_ is overwritten, because the hub finds the sockets to notify by
        // the old code.
        hub_.end_room(room_, mobile_status("ended"));
    }
    room_ = new_room_code();
    // The token proves to later calls which page made the room and is returned only in this reply.
    // The key in the link is a separate random value that no member keeps, so it cannot be handed
    // out again.
    room_token_ = new_room_key();
    phone_joined_ = false;
    // The key travels in the fragment: a link opened by mistake never sends it to a server.
    const auto payload = config_.relay_url + "/eslestir#oda=" + room_ + "&anahtar=" + new_room_key();
    return json_reply(200, json{{"room_code", room_}, {"qr_payload", payload}, {"room_token", room_token_}});
}

// The recording is checked for format and size only; the text comes from dictations(). The format
// check precedes the readiness check, so an unknown format gets 400 even while the model is still
// loading.
Reply Service::mikrofon(const Request& request) {
    if (sniff_audio(request.body) == AudioKind::unknown) {
        throw ApiError{400, "Ses kaydı tanınmadı: WebM ya da MP4 kaydı bekleniyor."};
    }
    if (model_.status != "ready") throw ApiError{503, "Ses modeli henüz hazır değil."};
    // Too short a recording is a normal outcome, not an error: the reply is 200 with empty text
    // and lists, in the same shape as a real result.
    if (request.body.size() < kMinSpeechBytes) {
        return json_reply(200, json{{"text", ""}, {"uncertain_words", json::array()}, {"llm_changed", json::array()}});
    }
    const auto list = dictations();
    // Each accepted recording takes the next entry and wraps at the end: with 3 entries the order
    // is 0, 1, 2, 0. The list must not be empty, as its size is the divisor.
    const auto& d = list[next_dictation_++ % list.size()];
    return json_reply(200,
                      json{{"text", d.text}, {"uncertain_words", d.uncertain_words}, {"llm_changed", d.llm_changed}});
}

Reply Service::settings_get() {
    const auto s = store_.settings();
    return json_reply(200, json{{"pilot", s.pilot}, {"paylasim", s.paylasim}, {"onay_soruldu", s.onay_soruldu}});
}

Reply Service::settings_post(const Request& request) {
    const auto body = parse_object(request);
    // Trimmed and upper-cased before the checks, so the limits apply to the form that is stored.
    // The reply returns that form, which may differ from what was typed.
    const auto pilot = upper_tr(trim(text_field(body, "pilot")));
    const bool paylasim = bool_field(body, "paylasim");
    if (char_count(pilot) > 32) throw ApiError{400, "Pilot kodu en fazla 32 karakter olabilir."};
    if (has_control_char(pilot)) throw ApiError{400, "Pilot kodu tek satırlık düz metin olmalı."};
    store_.save_settings(pilot, paylasim);
    return json_reply(200, json{{"pilot", pilot}, {"paylasim", paylasim}});
}

Reply Service::copy(const Request& request) {
    const auto body = parse_object(request);
    const auto& delivered = text_field(body, "delivered");
    const auto& final_text = text_field(body, "final");
    const auto& yol = text_field(body, "yol");
    if (yol != "kopyala" && yol != "f8") throw ApiError{400, "'yol' alanı \"kopyala\" ya da \"f8\" olmalı."};
    // Only counts are kept: the note itself never lands on disk.
    const auto d = split_words(delivered);
    const auto f = split_words(final_text);
    store_.add_copy({yol, static_cast<long long>(d.size()), static_cast<long long>(f.size()), changed_words(d, f)});
    return ok_reply();
}

Reply Service::report(const Request& request) {
    const auto body = parse_object(request);
    const auto wrong = trim(text_field(body, "wrong"));
    const auto right = trim(text_field(body, "right"));
    // Both words pass the same checks before anything is stored, so a bad second word leaves no
    // half-saved report.
    for (const auto* word : {&wrong, &right}) {
        if (word->empty()) throw ApiError{400, "Yanlış ve doğru yazım boş olamaz."};
        if (has_ascii_digit(*word)) throw ApiError{400, "Rakam içeren sözcükler bildirilemez."};
        if (has_line_break(*word)) throw ApiError{400, "Bildirilen metin tek satır olmalı."};
        if (word_count(*word) > 3) throw ApiError{400, "En fazla üç sözcük bildirilebilir."};
        if (char_count(*word) > 60) throw ApiError{400, "Bildirilen metin en fazla 60 karakter olabilir."};
    }
    store_.add_report(wrong, right);
    return ok_reply();
}

Reply Service::templates_get() {
    json list = json::array();
    for (const auto& t : store_.templates(kBranches)) {
        list.push_back({{"id", t.id}, {"brans", t.brans}, {"baslik", t.baslik}, {"metin", t.metin}});
    }
    return json_reply(200, json{{"sablonlar", list}, {"branslar", kBranches}});
}

Reply Service::templates_post(const Request& request) {
    const auto body = parse_object(request);
    // A missing id becomes an empty string. When the store returns false for the id it is given,
    // the page gets 404.
    auto id = optional_text(body, "id").value_or("");
    const auto& brans = text_field(body, "brans");
    const auto baslik = trim(text_field(body, "baslik"));
    const auto metin = trim(text_field(body, "metin"));
    if (std::find(kBranches.begin(), kBranches.end(), brans) == kBranches.end()) {
        throw ApiError{400, "Geçerli bir branş seçin."};
    }
    if (baslik.empty()) throw ApiError{400, "Şablona bir başlık verin."};
    if (char_count(baslik) > 80) throw ApiError{400, "Başlık en fazla 80 karakter olabilir."};
    if (has_line_break(baslik)) throw ApiError{400, "Başlık tek satır olmalı."};
    if (metin.empty()) throw ApiError{400, "Şablon metni boş olamaz."};
    if (char_count(metin) > 6000) throw ApiError{400, "Şablon metni en fazla 6000 karakter olabilir."};
    if (!store_.save_template(id, brans, baslik, metin)) throw ApiError{404, "Şablon bulunamadı."};
    return json_reply(200, json{{"id", id}, {"brans", brans}, {"baslik", baslik}, {"metin", metin}});
}

Reply Service::templates_delete(std::string_view id) {
    if (!store_.delete_template(std::string(id))) throw ApiError{404, "Şablon bulunamadı."};
    return ok_reply();
}

Reply Service::bildirim(const Request& request) {
    const auto body = parse_object(request);
    Feedback f;
    f.tur = text_field(body, "tur");
    f.mesaj = trim(text_field(body, "mesaj"));
    f.iletisim = trim(optional_text(body, "iletisim").value_or(""));
    f.teknik = bool_field(body, "teknik");
    if (f.tur != "sorun" && f.tur != "oneri" && f.tur != "iletisim") {
        throw ApiError{400, "'tur' alanı \"sorun\", \"oneri\" ya da \"iletisim\" olmalı."};
    }
    // Lengths are measured after trimming, so a message of blanks is refused. The contact field
    // may be missing or empty; only its upper limit is checked.
    if (char_count(f.mesaj) < 3) throw ApiError{400, "Lütfen kısa da olsa bir mesaj yazın."};
    if (char_count(f.mesaj) > 4000) throw ApiError{400, "Mesaj en fazla 4000 karakter olabilir."};
    if (char_count(f.iletisim) > 120) throw ApiError{400, "İletişim bilgisi en fazla 120 karakter olabilir."};
    if (f.teknik) {
        // Version and connection state only: never audio or dictated text.
        f.teknik_bilgi = std::string("kalemo-backend ") + KALEMO_VERSION + "; model " + model_.status + "; relay " +
                         relay_.durum + (relay_.neden.empty() ? "" : " (" + relay_.neden + ")") + "; oda " +
                         (room_.empty()   ? "yok"
                          : phone_joined_ ? "telefon bagli"
                                          : "telefon yok");
    }
    store_.add_feedback(f);
    return ok_reply();
}

Reply Service::gpu_indir(const Request& request) {
    parse_object(request);
    if (!gpu_.reported || !gpu_.kart) throw ApiError{409, "Bu bilgisayarda NVIDIA ekran kartı bulunamadı."};
    // Asking again while a download runs, or once the package is ready or in use, succeeds without
    // restarting it. After a failed download the state is "hata", so a new request does start
    // over.
    if (gpu_.paket == "indiriliyor" || gpu_.paket == "hazir" || gpu_.kullaniliyor) return ok_reply();
    walk_gpu();
    return ok_reply();
}

// Plays a model download as timed steps; the first runs before this returns, so status is
// "downloading" at once. A non-empty fail_neden makes it stop halfway with that reason. The
// callbacks hold a plain this, so the service must outlive its pending timers.
void Service::walk_model(long long total, int steps, std::chrono::milliseconds interval, std::string fail_neden) {
    // Starting a walk takes a new number, and a step of an older walk sees the mismatch and stops.
    // Without it two walks would write model_ in turn.
    const unsigned walk = ++model_walk_;
    model_ = {"downloading", 0, total, ""};
    // The function refers to itself weakly, since a strong reference would form a cycle and never
    // be freed. Each pending timer holds the strong one, so the function lives exactly as long as
    // a next step is due.
    auto step = std::make_shared<std::function<void(int)>>();
    *step = [this, walk, total, steps, interval, fail_neden, weak = std::weak_ptr(step)](int done) {
        if (walk != model_walk_) return;
        // With 40 steps the failure comes at step 20. downloaded keeps its value from step 19, so
        // a total of 1000 stops at 475.
        if (!fail_neden.empty() && done * 2 >= steps) {
            model_.status = "error";
            model_.neden = fail_neden;
            return;
        }
        if (done >= steps) {
            model_ = {"ready", total, total, ""};
            return;
        }
        // Multiplying before dividing keeps small steps exact: 1000 * 1 / 40 is 25, whereas 1 / 40
        // would be 0. The product has to fit in a long long.
        model_.downloaded = total * done / steps;
        hub_.after(interval, [self = weak.lock(), done] { (*self)(done + 1); });
    };
    (*step)(0);
}

// Plays the GPU package download in ten 300 ms steps, about 3 seconds, with the same walk number
// and weak self-reference as walk_model. An earlier error is cleared first, so a retry does not
// show it.
void Service::walk_gpu() {
    const unsigned walk = ++gpu_walk_;
    gpu_.paket = "indiriliyor";
    gpu_.indirilen = 0;
    gpu_.hata.clear();
    constexpr int kSteps = 10;
    auto step = std::make_shared<std::function<void(int)>>();
    *step = [this, walk, weak = std::weak_ptr(step)](int done) {
        if (walk != gpu_walk_) return;
        if (done < kSteps) {
            gpu_.indirilen = gpu_.toplam * done / kSteps;
            hub_.after(300ms, [self = weak.lock(), done] { (*self)(done + 1); });
            return;
        }
        gpu_.indirilen = gpu_.toplam;
        // Unlike the model walk, this failure comes after the full size is reached, as it stands
        // for a failed check of the finished package.
        if (gpu_.fail_download) {
            gpu_.paket = "hata";
            gpu_.hata = "CUDA paketi doğrulanamadı";
            return;
        }
        gpu_.paket = "hazir";
        // "hazir" comes 1.5 seconds before the card counts as in use, so a client sees both
        // states. The walk number is compared again because a new walk may have begun during the
        // wait.
        hub_.after(1500ms, [this, walk] {
            if (walk == gpu_walk_) gpu_.kullaniliyor = true;
        });
    };
    (*step)(0);
}

// Returns a reply when the socket is refused. An empty optional means it may join, and only then
// is room written. Host and Origin are checked here as well, because this path does not go through
// handle.
std::optional<Reply> Service::admit_socket(const Request& request, std::string& room) {
    if (!host_allowed(request.host)) return error_reply(421, "Bu sunucu adına hizmet verilmiyor.");
    if (!origin_allowed(request.origin)) return error_reply(403, "Bu kaynaktan bağlantıya izin verilmiyor.");
    constexpr std::string_view prefix = "/ws/room/";
    std::string_view path = request.target;
    path = path.substr(0, path.find('?'));
    // The last test rejects an empty code: "/ws/room//" is 10 characters, prefix plus one. For
    // "/ws/room/AB23CD/" the code is the 6 characters after position 9.
    if (!path.starts_with(prefix) || !path.ends_with("/") || path.size() <= prefix.size() + 1) {
        return error_reply(404, "Böyle bir yol yok.");
    }
    // Times of this client's wrong codes, oldest first, so expired ones are dropped from the
    // front. The steady clock keeps a change of the system time from shortening or stretching the
    // window.
    auto& failed = failed_joins_[request.client];
    const auto now = std::chrono::steady_clock::now();
    while (!failed.empty() && now - failed.front() >= kFailedJoinWindow) failed.pop_front();
    // Tested before the code is compared, so even the right code is refused at the limit. A
    // refusal here is not recorded and does not prolong the wait: after ten failures at seconds 0
    // to 9, second 60 leaves nine and the client may try again.
    if (failed.size() >= kMaxFailedJoins) {
        return error_reply(429, "Çok fazla yanlış oda kodu denendi; bir dakika sonra yeniden deneyin.");
    }
    const auto code = path.substr(prefix.size(), path.size() - prefix.size() - 1);
    // With no room open every code counts as a wrong one and gets the same answer, so the reply
    // does not reveal whether a room exists.
    if (room_.empty() || code != room_) {
        failed.push_back(now);
        return error_reply(404, "Oda bulunamadı.");
    }
    // Checked after the code, so only a client that knows it learns the room is full, and this
    // refusal does not count as a failed join.
    if (hub_.clients(room_) >= kMaxRoomSockets) return error_reply(429, "Odaya bağlanabilecek en çok bağlantı sayısına ulaşıldı.");
    room = room_;
    return std::nullopt;
}

}  // namespace kalemo::service
