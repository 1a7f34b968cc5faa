// A helper program for the Win32 tests, driven by flags taken from the command line and, for a
// start without arguments (as the service gets), from TEST_HELPER_FLAGS; acted on in order:
//   --print-environment FILE   write the environment block, one entry a line, as UTF-8
//   --print-args FILE          write the command line
//   --hold-clipboard MS        open the clipboard, signal the event KalemoTestClipboardHeld, hold it
//   --sleep MS                 sleep
//   --exit-code N              exit with N (default 0)
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    if (const char* flags = std::getenv("TEST_HELPER_FLAGS")) {
        std::istringstream in(flags);
        for (std::string word; in >> word;) words.push_back(word);
    }
    int exit_code = 0;
    for (size_t i = 0; i + 1 < words.size(); i += 2) {
        const std::string& flag = words[i];
        const std::string& value = words[i + 1];
        if (flag == "--print-environment") {
            std::ofstream out(value, std::ios::binary);
            wchar_t* block = GetEnvironmentStringsW();
            for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) out << utf8(entry) << '\n';
            FreeEnvironmentStringsW(block);
        } else if (flag == "--print-args") {
            std::ofstream(value, std::ios::binary) << utf8(GetCommandLineW()) << '\n';
        } else if (flag == "--hold-clipboard") {
            if (!OpenClipboard(nullptr)) return 3;
            HANDLE held = CreateEventW(nullptr, TRUE, FALSE, L"KalemoTestClipboardHeld");
            SetEvent(held);
            Sleep(static_cast<DWORD>(std::stoul(value)));
            CloseClipboard();
            CloseHandle(held);
        } else if (flag == "--sleep") {
            Sleep(static_cast<DWORD>(std::stoul(value)));
        } else if (flag == "--exit-code") {
            exit_code = std::stoi(value);
        }
    }
    return exit_code;
}
