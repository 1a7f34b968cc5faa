// A child program for the process tests. The service is started without arguments, so the flags
// come from the variable TEST_CHILD_FLAGS (space-separated) and are acted on in order:
//   --print-environment FILE   write the environment, one entry a line, to FILE
//   --print-cwd FILE           write the working directory to FILE
//   --sleep MS                 sleep
//   --exit-code N              exit with N (default 0)
//   --listen PORT              listen on 127.0.0.1:PORT until the program ends (POSIX only)
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

int main() {
    std::vector<std::string> words;
    if (const char* flags = std::getenv("TEST_CHILD_FLAGS")) {
        std::istringstream in(flags);
        for (std::string word; in >> word;) words.push_back(word);
    }
    int exit_code = 0;
    for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
        const std::string& flag = words[i];
        const std::string& value = words[i + 1];
        if (flag == "--print-environment") {
            std::ofstream out(value);
            for (char** entry = environ; *entry; ++entry) out << *entry << '\n';
        } else if (flag == "--print-cwd") {
            std::ofstream(value) << std::filesystem::current_path().string() << '\n';
        } else if (flag == "--sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(value)));
#ifndef _WIN32
        } else if (flag == "--listen") {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(value)));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
                return 3;
#endif
        } else if (flag == "--exit-code") {
            exit_code = std::stoi(value);
        }
    }
    return exit_code;
}
