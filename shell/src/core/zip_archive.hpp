#pragma once
// A zip archive of stored (uncompressed) files, which every system opens without a tool: the
// support bundle is small and read once.
#include <string>
#include <string_view>
#include <vector>

namespace kalemo {

struct ArchivedFile {
    std::string name;
    std::string bytes;
};

std::string zip_archive(const std::vector<ArchivedFile>& files);

}  // namespace kalemo
