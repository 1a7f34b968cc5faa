/*
 * Parses version text and orders the results by semantic version precedence. Parsing strips the
 * text step by step: the "v", the build part, the pre-release part, and what remains must be
 * exactly three numbers. Comparison looks at those numbers first and at the pre-release
 * identifiers only when they are equal.
 */
#include "core/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace kalemo {
namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// Takes "0" but not "01", and gives nothing for a value that does not fit in 64 bits.
std::optional<std::uint64_t> numeric(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Empty parts are kept, so "1..2" gives "1", "" and "2"; the callers' checks then reject stray
// dots.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto pos = s.find(sep);
        parts.push_back(s.substr(0, pos));
        if (pos == std::string_view::npos) return parts;
        s.remove_prefix(pos + 1);
    }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    bool a_num = all_digits(a);
    bool b_num = all_digits(b);
    if (a_num && b_num) {
        // Numeric identifiers have no leading zeros, so the longer one is the larger.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    // A numeric identifier ranks below one with letters or hyphens: 1.0.0-1 comes before
    // 1.0.0-alpha.
    if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
    // The build part must go first because it may contain a hyphen: otherwise "1.0.0+a-b" would
    // seem to have the pre-release "b".
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto id : split(text.substr(plus + 1), '.')) {
            if (!identifier_chars(id)) return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    SemVer version;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto id : split(text.substr(dash + 1), '.')) {
            // Identifiers made of digits must also pass `numeric`, which refuses "rc.01";
            // `compare_identifier` needs this to rank numbers by length.
            if (!identifier_chars(id) || (all_digits(id) && !numeric(id))) return std::nullopt;
            version.pre_release.emplace_back(id);
        }
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    auto major = numeric(core[0]);
    auto minor = numeric(core[1]);
    auto patch = numeric(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
    if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); c != 0) return c;
    // A release ranks above any of its pre-releases.
    if (pre_release.empty() != other.pre_release.empty()) {
        return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    std::size_t n = std::min(pre_release.size(), other.pre_release.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (auto c = compare_identifier(pre_release[i], other.pre_release[i]); c != 0) return c;
    }
    // With all shared identifiers equal, the longer list is the larger: alpha comes before
    // alpha.1.
    return pre_release.size() <=> other.pre_release.size();
}

}  // namespace kalemo
