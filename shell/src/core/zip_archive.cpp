/*
 * Builds the whole archive in memory in one pass. Each file's header, name and bytes go straight
 * to the output, while its directory entry, which points back to that header, collects in a second
 * string. The directory and the closing record can follow only after the last file, when their
 * position and size are known. Sizes and offsets have 32 bits, name lengths and the file count 16,
 * and the input must fit them.
 */
#include "core/zip_archive.hpp"

#include <array>
#include <cstdint>

namespace kalemo {
namespace {

// The table is built on the first call and then reused. Empty input gives 0, as the two inversions
// cancel out.
std::uint32_t crc32(std::string_view bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Low byte first, as zip requires: 0x0800 becomes 00 08.
void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// 1980-01-01 00:00, the earliest DOS time: the bundle's own name carries when it was made.
constexpr std::uint32_t dos_time = 0, dos_date = (1 << 5) | 1;
// Names are UTF-8 (general purpose flag bit 11).
constexpr std::uint32_t utf8_names = 1 << 11;

}  // namespace

std::string zip_archive(const std::vector<ArchivedFile>& files) {
    std::string out, directory;
    for (const auto& file : files) {
        // Taken before the header is added: after one file with a 5-byte name and 10 bytes of
        // content, the next starts at 30 + 5 + 10 = 45.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = crc32(file.bytes);
        const auto size = static_cast<std::uint32_t>(file.bytes.size());
        const auto name_size = static_cast<std::uint32_t>(file.name.size());
        put32(out, 0x04034b50);
        for (const std::uint32_t v : {20u, utf8_names, 0u, dos_time, dos_date}) put16(out, v);
        // The size stands twice, as compressed and uncompressed, because stored bytes are
        // unchanged.
        for (const std::uint32_t v : {crc, size, size}) put32(out, v);
        put16(out, name_size);
        put16(out, 0);
        out += file.name;
        out += file.bytes;

        put32(directory, 0x02014b50);
        for (const std::uint32_t v : {20u, 20u, utf8_names, 0u, dos_time, dos_date}) put16(directory, v);
        for (const std::uint32_t v : {crc, size, size}) put32(directory, v);
        for (const std::uint32_t v : {name_size, 0u, 0u, 0u, 0u}) put16(directory, v);
        put32(directory, 0);
        put32(directory, offset);
        directory += file.name;
    }
    // Must be read before the directory is appended, or it would point past it.
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054b50);
    for (const std::uint32_t v : {0u, 0u}) put16(out, v);
    put16(out, static_cast<std::uint32_t>(files.size()));
    put16(out, static_cast<std::uint32_t>(files.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directory_offset);
    put16(out, 0);
    return out;
}

}  // namespace kalemo
