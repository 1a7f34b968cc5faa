/*
 * Decides how much of a pasted text reached a field by comparing snapshots taken before and after.
 * Texts are reduced to code points without white space, then occurrences are counted in both, and
 * a beginning of the paste has arrived when its count went up. The change test skips that
 * reduction and compares the raw snapshots.
 */
#include "core/delivery.hpp"

#include <cstdint>

#include "core/wipe.hpp"

namespace kalemo {
namespace {

// The text's code points without white space.
std::u32string letters_of(const std::string& text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length and the mask its payload: C5 9F yields 5, then 5
        // * 64 + 31 = 351, U+015F.
        const std::size_t length = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : 4;
        char32_t point = length == 1 ? c : length == 2 ? (c & 0x1f) : length == 3 ? (c & 0x0f) : (c & 0x07);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        i += length;
        const bool space = point == U' ' || point == U'\t' || point == U'\n' || point == U'\r' ||
                           point == U'\u00a0' || point == U'\u2028' || point == U'\u2029' || point == U'\ufffc';
        if (!space) out.push_back(point);
    }
    return out;
}

std::size_t count(const std::u32string& haystack, std::u32string_view needle) {
    std::size_t found = 0;
    // Resuming one letter further counts overlapping matches too: "aa" occurs twice in "aaa".
    for (auto at = haystack.find(needle); at != std::u32string::npos; at = haystack.find(needle, at + 1)) ++found;
    return found;
}

// Whether the first `length` letters of the paste are in the field more often than before it.
bool arrived(const std::u32string& before, const std::u32string& after, const std::u32string& pasted, std::size_t length) {
    const std::u32string_view prefix(pasted.data(), length);
    return count(after, prefix) > count(before, prefix);
}

}  // namespace

Receipt judge_delivery(const std::optional<FocusedField>& before, const std::optional<FocusedField>& after,
                       const std::string& pasted) {
    std::u32string sent = letters_of(pasted);
    Receipt receipt{.sent = sent.size()};
    // Without a later snapshot the receipt keeps its default, `unknown`.
    if (!after) return receipt;
    if (!after->editable) {
        receipt.delivery = Delivery::not_delivered;
        return receipt;
    }
    // With no editable field beforehand the baseline is empty, so a single occurrence afterwards
    // counts as arrival.
    std::u32string was = before && before->editable ? letters_of(before->text) : std::u32string();
    std::u32string now = letters_of(after->text);
    if (sent.empty() || arrived(was, now, sent, sent.size())) {
        receipt.delivery = Delivery::confirmed;
        receipt.arrived = sent.size();
    } else {
        // The longest beginning of the paste that arrived: a field with a length limit keeps that much.
        std::size_t low = 0, high = sent.size();
        while (low < high) {
            // Rounding up keeps the search moving: at low 3, high 4 it tries 4, where rounding
            // down would try 3 forever.
            const std::size_t middle = (low + high + 1) / 2;
            if (arrived(was, now, sent, middle)) low = middle;
            else high = middle - 1;
        }
        receipt.arrived = low;
        receipt.delivery = low > 0 ? Delivery::partial : Delivery::not_delivered;
    }
    wipe(&sent[0], sent.size() * sizeof(char32_t));
    wipe(&was[0], was.size() * sizeof(char32_t));
    wipe(&now[0], now.size() * sizeof(char32_t));
    return receipt;
}

bool field_changed(const std::optional<FocusedField>& before, const std::optional<FocusedField>& after) {
    // Two missing snapshots count as unchanged, one as a change.
    if (!before || !after) return before.has_value() != after.has_value();
    return before->editable != after->editable || before->text != after->text;
}

}  // namespace kalemo
