/*
 * Loads the policy file's text, runs it through two parsing steps that add to one list of
 * refusals, and prints that list to the caller's stream.
 */
#include "os/linux/linux_policy.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kalemo::linux_os {

Policy read_policy(std::ostream& errors) {
    const char* chosen = std::getenv("KALEMO_POLICY_FILE");
    // An empty KALEMO_POLICY_FILE counts as unset.
    const std::string path = chosen && *chosen ? chosen : policy_file;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Having no file is ordinary and stays silent; another open failure is reported, and both
        // return a default Policy.
        if (errno != ENOENT) errors << "Kalemo ilke dosyasi okunamadi: " << path << ": " << std::strerror(errno) << '\n';
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<std::string> refusals;
    auto entries = parse_policy_file(text.str(), refusals);
    Policy policy = Policy::parse(entries, refusals);
    for (const auto& line : refusals) errors << line << '\n';
    return policy;
}

}  // namespace kalemo::linux_os
