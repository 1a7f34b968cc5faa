#pragma once
// Folders of this user alone. The one-per-user lock and socket live in the runtime folder only when
// no other account can write there; the web view's data and caches are readable by this user alone.
#include <filesystem>
#include <ostream>

namespace kalemo::linux_os {

// Files and folders the program and its children create are this user's alone (umask 077).
void keep_new_files_private();

// A real folder (not a link) owned by this user that no other account may enter or change.
bool private_folder(const std::filesystem::path& folder);

// `runtime` (XDG_RUNTIME_DIR, null when unset) when it is private; otherwise `fallback`, made
// private, with a line on `errors` saying why when `runtime` was set.
std::filesystem::path choose_runtime_folder(const char* runtime, const std::filesystem::path& fallback,
                                            std::ostream& errors);
// The same for this process: the fallback is a folder in the user's cache folder.
std::filesystem::path private_runtime_folder(std::ostream& errors);

// Creates `folder` when missing; when it is this user's, it and everything in it become private
// (folders 0700, files 0600), mending what earlier versions left readable to others.
void make_private(const std::filesystem::path& folder);

}  // namespace kalemo::linux_os
