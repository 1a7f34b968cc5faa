// Text rules of the service: Turkish upper case, trimming, word and character counts on UTF-8,
// and recognising a recorded audio body by its first bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kalemo::service {

// Number of Unicode characters in valid UTF-8.
std::size_t char_count(std::string_view utf8);

// Trims white space (ASCII and the Unicode spaces a browser may send) from both ends.
std::string trim(std::string_view utf8);

// Upper case with Turkish rules: i -> İ, ı -> I; other Latin letters as usual.
std::string upper_tr(std::string_view utf8);

// Runs of non-white-space.
std::size_t word_count(std::string_view utf8);

bool has_ascii_digit(std::string_view text);
bool has_line_break(std::string_view text);
bool has_control_char(std::string_view text);

enum class AudioKind { unknown, webm, mp4 };
// WebM starts with the EBML header; MP4 (ISO BMFF) with a box whose type is "ftyp".
AudioKind sniff_audio(std::string_view body);

}  // namespace kalemo::service
