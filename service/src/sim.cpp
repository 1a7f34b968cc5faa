// The simulation controls under /sim/: the phone simulator's page, the state a test reads, and the
// requests that join or leave the phone, dictate into the room and set the model, relay and
// graphics card. Served only when the service was started with KALEMO_SIMULASYON=1.
#include <chrono>

#include "api.hpp"
#include "service.hpp"

namespace kalemo::service {

// Paths are matched whole. The two GET paths check their own method first, so whatever gets past
// them must be a POST with a body that parse_object accepts. Each POST branch reads its fields
// before it changes a member or sends to the room, so a field helper that throws leaves the
// simulated state as it was.
Reply Service::sim(const Request& request, std::string_view path) {
    if (path == "/sim/") {
        if (request.method != "GET") throw ApiError{405, "Bu yol GET isteği bekliyor."};
        Reply page;
        page.content_type = "text/html; charset=utf-8";
        page.body = sim_page_html();
        page.headers = {
            {"Content-Security-Policy", "default-src 'self'; script-src 'unsafe-inline'; style-src 'unsafe-inline'"}};
        return page;
    }
    if (path == "/sim/state/") {
        if (request.method != "GET") throw ApiError{405, "Bu yol GET isteği bekliyor."};
        const auto c = store_.counts();
        // Builds on the body of the ordinary status reply, so a test reads the same model, relay
        // and graphics values as that reply gives, with the keys below added or replaced.
        auto state = json::parse(status_reply().body);
        state["room_code"] = nullable(room_);
        state["phone_joined"] = phone_joined_;
        state["clients"] = room_.empty() ? 0 : hub_.clients(room_);
        state["records"] = {{"copies", c.copies}, {"reports", c.reports}, {"feedback", c.feedback}};
        return json_reply(200, state);
    }
    if (request.method != "POST") throw ApiError{405, "Bu yol POST isteği bekliyor."};
    const auto body = parse_object(request);
    // Called after the fields are read, so a bad field is reported before the missing room is.
    const auto need_room = [&] {
        if (room_.empty()) throw ApiError{409, "Açık oda yok: önce sayfa bir eşleştirme kodu almalı."};
    };
    if (path == "/sim/phone/") {
        const bool joined = bool_field(body, "joined");
        need_room();
        // Recorded before sending, and kept even when the room has no sockets and n is 0.
        phone_joined_ = joined;
        const auto n = hub_.send(room_, mobile_status(joined ? "joined" : "left"));
        return json_reply(200, json{{"room_code", room_}, {"clients", n}});
    }
    if (path == "/sim/transcript/") {
        const auto& text = text_field(body, "text");
        const auto uncertain = word_list(body, "uncertain_words");
        const auto changed = word_list(body, "llm_changed");
        need_room();
        const auto n = hub_.send(room_, transcript_message(text, uncertain, changed));
        return json_reply(200, json{{"room_code", room_}, {"clients", n}});
    }
    if (path == "/sim/model/") {
        ModelState m;
        m.status = text_field(body, "status");
        // Read before downloaded, which it bounds. With a current total of 1'600'000'000, a body
        // of just status "ready" gives downloaded 1'600'000'000, while another status gives 0.
        m.total = count_field(body, "total", model_.total, 0, 1LL << 50);
        m.downloaded = count_field(body, "downloaded", m.status == "ready" ? m.total : 0, 0, m.total);
        m.neden = optional_text(body, "neden").value_or("");
        // Ends a walk still under way, whose later steps would otherwise overwrite the state set
        // here.
        ++model_walk_;
        model_ = m;
        return ok_reply();
    }
    if (path == "/sim/model/download/") {
        const auto total = count_field(body, "total", 1'600'000'000, 1, 1LL << 50);
        // The upper limit of 1000 keeps the narrowing to int lossless.
        const auto steps = static_cast<int>(count_field(body, "steps", 20, 1, 1000));
        const auto interval = std::chrono::milliseconds(count_field(body, "interval_ms", 500, 1, 60'000));
        walk_model(total, steps, interval, optional_text(body, "neden").value_or(""));
        return ok_reply();
    }
    if (path == "/sim/relay/") {
        // Starts from a fresh value, so a neden or detay left out is cleared, not carried over.
        RelayState r;
        r.durum = text_field(body, "durum");
        r.neden = optional_text(body, "neden").value_or("");
        r.detay = optional_text(body, "detay").value_or("");
        relay_ = r;
        return ok_reply();
    }
    if (path == "/sim/gpu/") {
        GpuState g;
        // A missing key takes the fallback; a key that is present must pass bool_field.
        const auto flag = [&](const char* name, bool fallback) {
            return body.contains(name) ? bool_field(body, name) : fallback;
        };
        g.reported = !flag("absent", false);
        g.kart = flag("kart", false);
        g.kullaniliyor = flag("kullaniliyor", false);
        g.fail_download = flag("fail_download", false);
        g.hata = optional_text(body, "hata").value_or("");
        g.paket = optional_text(body, "paket").value_or("");
        // Falls back to the current total, unlike the other fields, which return to fixed
        // defaults. It is read first because it caps indirilen.
        g.toplam = count_field(body, "toplam", gpu_.toplam, 0, 1LL << 50);
        g.indirilen = count_field(body, "indirilen", 0, 0, g.toplam);
        ++gpu_walk_;
        gpu_ = g;
        return ok_reply();
    }
    throw ApiError{404, "Böyle bir yol yok."};
}

}  // namespace kalemo::service
