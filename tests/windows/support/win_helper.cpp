// A helper program for the Win32 tests, driven by flags taken from the command line and, for a
// start without arguments (as the service gets), from TEST_HELPER_FLAGS; acted on in order:
//   --print-environment FILE   write the environment block, one entry a line, as UTF-8
//   --print-args FILE          write the command line
//   --hold-clipboard EVENT     open the clipboard, signal the event KalemoTestClipboardHeld, hold it
//                              until the event EVENT is set
//   --read-clipboard FILE      read the clipboard's text under a window of its own, as another
//                              program would, and write it to FILE (UTF-8; "<nothing>" when refused)
//   --wait-event EVENT         wait until the event EVENT is set
//   --say TEXT                 write TEXT and a line break to standard output
//   --signal-handle VALUE      set the event that handle VALUE names, if this process has it
//   --lock-file PATH           open PATH without sharing it and keep it open until the end
//   --write-pid FILE           write this process's id to FILE (written whole, then renamed into place)
//   --running PID              exit with 0 when process PID runs, else with 1
//   --running-program NAME     exit with 0 when a process of the program file NAME runs, else with 1
//   --sleep MS                 sleep
//   --exit-code N              exit with N (default 0)
//   --register-webview2 V      register the Evergreen WebView2 runtime's version V for this user, as
//                              its bootstrapper does
#include <windows.h>

#include <tlhelp32.h>

#include <cstdint>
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

void say(const std::string& text) {
    const std::string line = text + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

std::wstring wide(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(size > 0 ? size - 1 : 0), L'\0');
    if (size > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
    return out;
}

bool program_runs(const std::wstring& name) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
        found = _wcsicmp(entry.szExeFile, name.c_str()) == 0;
    }
    CloseHandle(snapshot);
    return found;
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
            HANDLE release = CreateEventW(nullptr, TRUE, FALSE, wide(value).c_str());
            SetEvent(held);
            WaitForSingleObject(release, INFINITE);
            CloseClipboard();
            CloseHandle(release);
            CloseHandle(held);
        } else if (flag == "--read-clipboard") {
            HWND window = CreateWindowExW(0, L"STATIC", L"reader", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
            std::string read = "<nothing>";
            if (window && OpenClipboard(window)) {
                if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
                    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) read = utf8(chars);
                    GlobalUnlock(data);
                }
                CloseClipboard();
            }
            std::ofstream(value, std::ios::binary) << read;
            if (window) DestroyWindow(window);
        } else if (flag == "--wait-event") {
            HANDLE event = CreateEventW(nullptr, TRUE, FALSE, wide(value).c_str());
            WaitForSingleObject(event, INFINITE);
            CloseHandle(event);
        } else if (flag == "--say") {
            say(value);
        } else if (flag == "--signal-handle") {
            SetEvent(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::stoull(value))));
        } else if (flag == "--lock-file") {
            if (CreateFileW(wide(value).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr) ==
                INVALID_HANDLE_VALUE)
                return 4;
        } else if (flag == "--write-pid") {
            const std::string partial = value + ".partial";
            std::ofstream(partial, std::ios::binary) << GetCurrentProcessId();
            MoveFileExW(wide(partial).c_str(), wide(value).c_str(), MOVEFILE_REPLACE_EXISTING);
        } else if (flag == "--running") {
            HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(value)));
            exit_code = process && WaitForSingleObject(process, 0) == WAIT_TIMEOUT ? 0 : 1;
            if (process) CloseHandle(process);
        } else if (flag == "--running-program") {
            exit_code = program_runs(wide(value)) ? 0 : 1;
        } else if (flag == "--sleep") {
            Sleep(static_cast<DWORD>(std::stoul(value)));
        } else if (flag == "--register-webview2") {
            HKEY key = nullptr;
            const wchar_t* client = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
            if (RegCreateKeyExW(HKEY_CURRENT_USER, client, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
                ERROR_SUCCESS)
                return 5;
            const std::wstring version = wide(value);
            RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                           static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(key);
        } else if (flag == "--exit-code") {
            exit_code = std::stoi(value);
        }
    }
    return exit_code;
}
