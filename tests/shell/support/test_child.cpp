// A child program for the process tests. The service is started without arguments, so the flags
// come from the variable TEST_CHILD_FLAGS (space-separated) and are acted on in order:
//   --print-environment FILE   write the environment, one entry a line, to FILE
//   --print-cwd FILE           write the working directory to FILE
//   --sleep MS                 sleep
//   --exit-code N              exit with N (default 0)
#include <chrono>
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
        } else if (flag == "--exit-code") {
            exit_code = std::stoi(value);
        }
    }
    return exit_code;
}
