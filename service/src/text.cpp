/*
 * Checks and reshapes UTF-8 text, and recognizes audio by its first bytes. Trimming, upper-casing
 * and word counting decode to code points, because Turkish letters and several spaces take more
 * than one byte; the first two encode the result again. The remaining checks scan bytes directly,
 * which works because each byte of a multi-byte UTF-8 character is 0x80 or higher and cannot be
 * mistaken for ASCII.
 */
#include "text.hpp"

#include <vector>

namespace kalemo::service {
namespace {

// Decodes valid UTF-8 (the JSON parser has already rejected invalid sequences).
std::vector<char32_t> decode(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte tells how many bytes follow. For ğ (C4 9F), C4 gives one extra byte and
        // the value 4; adding the low six bits of 9F gives 0x11F.
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1Fu) : extra == 2 ? (c & 0x0Fu) : (c & 0x07u);
        ++i;
        for (; extra > 0 && i < s.size(); --extra, ++i) {
            cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3Fu);
        }
        out.push_back(cp);
    }
    return out;
}

// The inverse of decode: 0x11F becomes C4 9F again.
void encode(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The same set that JavaScript's trim() removes, including the no-break space and U+FEFF.
bool is_space(char32_t cp) {
    return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
           cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

// The two Turkish cases must come first: the a-z range would turn i into I, and the Latin
// Extended-A range would turn ı (0x131) into İ (0x130).
char32_t upper_tr(char32_t cp) {
    if (cp == U'i') return U'İ';
    if (cp == U'ı') return U'I';
    if (cp >= U'a' && cp <= U'z') return cp - 0x20;
    // 0xF7 is the division sign, which has no capital.
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;  // Latin-1: ç, ö, ü, â, î, û ...
    if (cp == 0xFF) return 0x178;
    // Latin Extended-A pairs: ğ, ş and their neighbours.
    if ((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177)) return cp & ~char32_t{1};
    // In these ranges the capital is the odd code, so ž (0x17E) becomes 0x17D. In the ranges above
    // it is the even one: ğ (0x11F) becomes 0x11E.
    if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) {
        return (cp & 1) == 0 ? cp - 1 : cp;
    }
    return cp;
}

}  // namespace

std::size_t char_count(std::string_view utf8) {
    std::size_t n = 0;
    for (const char c : utf8) {
        // Skips continuation bytes, so "ağ" with its three bytes counts as 2.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    }
    return n;
}

std::string trim(std::string_view utf8) {
    const auto cps = decode(utf8);
    std::size_t begin = 0;
    std::size_t end = cps.size();
    while (begin < end && is_space(cps[begin])) ++begin;
    while (end > begin && is_space(cps[end - 1])) --end;
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = begin; i < end; ++i) encode(cps[i], out);
    return out;
}

std::string upper_tr(std::string_view utf8) {
    std::string out;
    // Length can change either way, as i grows to two bytes and ı shrinks to one; the reserve is
    // just a hint.
    out.reserve(utf8.size() + 8);
    for (const char32_t cp : decode(utf8)) encode(upper_tr(cp), out);
    return out;
}

std::size_t word_count(std::string_view utf8) {
    std::size_t words = 0;
    bool in_word = false;
    for (const char32_t cp : decode(utf8)) {
        const bool space = is_space(cp);
        // Counts each change from space to non-space, so runs of spaces add nothing, while a lone
        // punctuation mark counts as a word.
        if (!space && !in_word) ++words;
        in_word = !space;
    }
    return words;
}

bool has_ascii_digit(std::string_view text) {
    for (const char c : text) {
        if (c >= '0' && c <= '9') return true;
    }
    return false;
}

bool has_line_break(std::string_view text) {
    // find_first_of matches single bytes, so the multi-byte separators need a search of their own.
    return text.find_first_of("\r\n") != std::string_view::npos || text.find("\u2028") != std::string_view::npos ||
           text.find("\u2029") != std::string_view::npos;
}

bool has_control_char(std::string_view text) {
    for (const char c : text) {
        // Without the cast, a platform with signed char would see Turkish letters as negative and
        // report them as control characters. Tabs and line breaks do count.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return true;
    }
    return false;
}

AudioKind sniff_audio(std::string_view body) {
    if (body.size() >= 4 && body.substr(0, 4) == std::string_view("\x1A\x45\xDF\xA3", 4)) {
        return AudioKind::webm;
    }
    if (body.size() >= 8 && body.substr(4, 4) == "ftyp") {
        const auto box_size = (static_cast<unsigned char>(body[0]) << 24) |
                              (static_cast<unsigned char>(body[1]) << 16) | (static_cast<unsigned char>(body[2]) << 8) |
                              static_cast<unsigned char>(body[3]);
        // The size is big-endian and includes its own 8-byte header, so a smaller value is not
        // accepted; 00 00 00 18 gives 24 and passes.
        if (box_size >= 8) return AudioKind::mp4;
    }
    return AudioKind::unknown;
}

}  // namespace kalemo::service
