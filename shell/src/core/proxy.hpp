#pragma once
// How a proxy on the way to the release feed is named to the physician and to IT: its address
// without credentials, and one Turkish text for each way it can stop an update.
#include <string>
#include <string_view>

namespace kalemo::update {

// "http://user:secret@proxy:3128" shows as "http://proxy:3128".
std::string shown_proxy(std::string_view proxy);

// The proxy answered the tunnel request with `status` (407: it wants credentials).
std::string proxy_refused(int status, std::string_view proxy);

// The proxy itself could not be reached.
std::string proxy_unreachable(std::string_view proxy);

// Whether a transfer's failure is one of the texts above, which are the physician's words already.
bool names_proxy(std::string_view failure);

}  // namespace kalemo::update
