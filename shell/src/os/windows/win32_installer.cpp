#include "os/windows/win32_installer.hpp"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include "os/windows/win32_error.hpp"

namespace kalemo::win32 {

std::wstring installer_switches(unsigned long shell_pid, bool machine_wide) {
    return L"/passive /relaunch /wait-pid=" + std::to_wstring(shell_pid) + (machine_wide ? L" /allusers" : L"");
}

std::optional<std::string> ShellExecuteInstallerLauncher::launch(const std::filesystem::path& package) {
    // NOTE: called on the update worker; ShellExecuteEx may hand the start to a shell extension and
    // needs COM on the calling thread, which nothing else initialised there.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    struct ComScope {
        bool owned;
        ~ComScope() {
            if (owned) CoUninitialize();
        }
    } scope{SUCCEEDED(com)};
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = ask_for_rights_ ? L"runas" : L"open";
    const std::wstring file = package.wstring();
    const std::wstring folder = package.parent_path().wstring();
    info.lpFile = file.c_str();
    const std::wstring switches = installer_switches(GetCurrentProcessId(), machine_wide_);
    info.lpParameters = switches.c_str();
    info.lpDirectory = folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info)) return std::nullopt;
    return describe(last_os_error());
}

}  // namespace kalemo::win32
