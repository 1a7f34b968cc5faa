#pragma once
// A small file of the user's own (settings, the window's place, the note journal): read whole, and
// replaced by writing beside itself and renaming over, so that a power cut leaves the old file or
// the new one, never half. The file is mode 0600 and its folder, made when first written, 0700.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kalemo::linux_os {

struct PrivateFileRead {
    // Nothing when the file is missing or could not be read.
    std::optional<std::string> bytes;
    // errno of the failure; 0 when the file is just not there.
    int error = 0;
};

// A file larger than `largest` is not read (EFBIG).
PrivateFileRead read_private_file(const std::string& path, std::size_t largest);

struct PrivateFileFailure {
    // What failed, as a short code for the log ("klasor", "yazma", "yerine-koyma").
    const char* step;
    int error;
};

// Nothing on success. `make_parents`: every missing folder on the way is made (0700), not only
// the last.
std::optional<PrivateFileFailure> replace_private_file(const std::string& path, std::string_view bytes,
                                                       bool make_parents = false);

// Removes the file and any half-written one beside it; errno of a failed removal, else 0.
int remove_private_file(const std::string& path);

}  // namespace kalemo::linux_os
