// The identity resources of kalemo-desktop.exe, read the way Explorer and the update facility read them.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "core/identity.hpp"
#include "os/windows/win32_identity.hpp"
#include "os/windows/win32_process.hpp"

namespace kalemo {
namespace {

// Checks the resources built into the desktop program against the version and names the core
// reports. desktop_program() finds the file from the test executable's own folder, two levels up
// and then into out. The version test opens that path through the version API, while the other
// test reads raw resources through the module handle that the fixture holds for the length of a
// test.
std::wstring desktop_program() {
    return (*win32::Win32ProcessSystem().executable_dir() / ".." / ".." / "out" / "kalemo-desktop.exe").wstring();
}

struct DesktopIdentity : ::testing::Test {
    // Mapped as data only: none of the program's code runs and its imports are not loaded, yet the
    // handle serves the resource functions. It is null when the file cannot be opened.
    HMODULE module = LoadLibraryExW(desktop_program().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ~DesktopIdentity() override {
        if (module) FreeLibrary(module);
    }
    // A missing resource gives an empty string, so the caller's find or size check fails. The
    // bytes are copied, so the result does not depend on the module staying loaded.
    std::string resource(const wchar_t* name, const wchar_t* type) {
        HRSRC found = FindResourceW(module, name, type);
        if (!found) return {};
        const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
        return std::string(bytes, SizeofResource(module, found));
    }
};

// The resources and the core's identity are made from the same project version.
TEST_F(DesktopIdentity, VersionResourceCarriesTheProductsNumbersAndStrings) {
    unsigned major = 0, minor = 0, patch = 0;
    char dot = 0;
    // The dots are read into a char between the numbers: "0.2.0" gives 0, 2 and 0.
    std::istringstream(std::string(identity::version)) >> major >> dot >> minor >> dot >> patch;
    const std::wstring version(identity::version.begin(), identity::version.end());

    const std::wstring path = desktop_program();
    DWORD ignored = 0;
    std::vector<unsigned char> info(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    // The size is 0 when the file has no version resource, which leaves the buffer empty.
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    // The pointer handed back points into `info`, so the buffer must outlive each use of it.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    // Each DWORD packs two 16-bit parts: 1.4.3 would be 0x00010004 here and 0x00030000 in the low
    // half.
    EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
    EXPECT_EQ(fixed->dwFileVersionLS, (patch << 16) | 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

    const std::pair<const wchar_t*, std::wstring> strings[] = {
        {L"CompanyName", L"kalemo"}, {L"FileDescription", L"Kalemo"}, {L"ProductName", L"Kalemo"},
        {L"FileVersion", version}, {L"ProductVersion", version},
    };
    for (const auto& [name, expected] : strings) {
        wchar_t* value = nullptr;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        ASSERT_TRUE(VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &size)) << name;
        EXPECT_EQ(std::wstring(value), expected);
    }
}

TEST_F(DesktopIdentity, ManifestIconsAndInstallerKindAreCompiledIn) {
    ASSERT_TRUE(module);
    const std::string manifest = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
    // A manifest version has four parts, so 0.2.0 is looked for as 0.2.0.0.
    EXPECT_NE(manifest.find("name=\"com.kalemo.desktop\" version=\"" + std::string(identity::version) + ".0\""),
              std::string::npos);

    // The icon group lists seven images: 16, 24, 32, 48, 64, 128 and 256 pixels (0 means 256).
    const std::string group = resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_GE(group.size(), 6u);
    const unsigned count = static_cast<unsigned char>(group[4]);
    ASSERT_EQ(count, 7u);
    std::vector<unsigned> sizes;
    // Entries of 14 bytes follow a 6-byte header, and the first byte of each is the width: the
    // last one, i = 6, is read at offset 90. Without the unsigned cast a width of 128 could turn
    // negative.
    for (unsigned i = 0; i < count; ++i) sizes.push_back(static_cast<unsigned char>(group[6 + i * 14]));
    EXPECT_EQ(sizes, (std::vector<unsigned>{16, 24, 32, 48, 64, 128, 0}));

    EXPECT_EQ(win32::packaged_installer_kind(module), "nsis");
}

}  // namespace
}  // namespace kalemo
