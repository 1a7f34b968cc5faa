// The institution's policy and the installation's kind, read from the registry as IT writes them.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <sstream>

#include "os/windows/win32_identity.hpp"
#include "os/windows/win32_policy.hpp"

namespace kalemo {
namespace {

// Removes what a test wrote, also when it fails half-way.
struct RegistryKeys : ::testing::Test {
    // Clears the policy under both roots and the installation record. The results are ignored,
    // because a test need not have written all three keys.
    ~RegistryKeys() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, win32::policy_key);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, win32::policy_key);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Kalemo");
    }
    // REG_SZ data is counted in bytes with its terminator: "F99" takes (3 + 1) * 2 = 8. A failed
    // ASSERT leaves only this helper, not the calling test.
    static void text(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& value) {
        ASSERT_EQ(RegSetKeyValueW(root, key, name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * 2)),
                  ERROR_SUCCESS);
    }
    static void number(HKEY root, const wchar_t* name, DWORD value) {
        ASSERT_EQ(RegSetKeyValueW(root, win32::policy_key, name, REG_DWORD, &value, sizeof value), ERROR_SUCCESS);
    }
};

TEST_F(RegistryKeys, TheMachinesPolicyWinsOverTheUsersAndBadValuesAreRefusedOneLineEach) {
    text(HKEY_CURRENT_USER, win32::policy_key, L"UpdateFeed", L"https://kullanici.example/latest.json");
    // Set for the user alone, so it must survive into the merged policy, while the user's
    // UpdateFeed gives way to the machine's.
    number(HKEY_CURRENT_USER, L"NoteJournalHours", 12);
    text(HKEY_LOCAL_MACHINE, win32::policy_key, L"UpdateFeed", L"https://ayna.hastane.local/kalemo/latest.json");
    number(HKEY_LOCAL_MACHINE, L"UpdatesOff", 1);
    text(HKEY_LOCAL_MACHINE, win32::policy_key, L"TransferKey", L"F99");
    // A value of a registry type that is neither text nor DWORD, to be refused by its type before
    // its content matters.
    const BYTE binary[] = {1, 2};
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, win32::policy_key, L"DictationKey", REG_BINARY, binary, sizeof binary),
              ERROR_SUCCESS);

    std::ostringstream errors;
    const Policy policy = win32::read_policy(errors);
    // The DWORD 1 of UpdatesOff comes out as the boolean true, and neither refused value appears.
    EXPECT_EQ(policy.fixed().dump(),
              R"({"NoteJournalHours":12,"UpdateFeed":"https://ayna.hastane.local/kalemo/latest.json","UpdatesOff":true})");
    // DictationKey is reported before TransferKey although it was written after it, so the lines
    // do not follow the order of writing. The type error names no value; the bad text is quoted as
    // F99.
    EXPECT_EQ(errors.str(),
              "Kalemo ilkesi alinmadi: DictationKey (metin ya da DWORD olmali)\n"
              "Kalemo ilkesi alinmadi: TransferKey=F99 (F1-F24, Num0-Num9, Pause, Insert, ScrollLock ya da Ctrl/Alt ile bir tus olmali)\n");
}

TEST_F(RegistryKeys, OnlyTheFolderTheMachineRecordsIsAMachineWideInstallation) {
    const auto folder = std::filesystem::temp_directory_path() / "kalemo-makine";
    const auto other = std::filesystem::temp_directory_path() / "kalemo-kullanici";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(other);
    EXPECT_FALSE(win32::installation(folder).machine_wide) << "nothing recorded";

    text(HKEY_LOCAL_MACHINE, L"Software\\Kalemo", L"InstallDir", folder.wstring());
    text(HKEY_LOCAL_MACHINE, L"Software\\Kalemo", L"InstallScope", L"machine");
    EXPECT_TRUE(win32::installation(folder).machine_wide);
    // The record says machine scope here, but it names another folder, so both the path and the
    // scope have to match.
    EXPECT_FALSE(win32::installation(other).machine_wide);

    // Overwrites the scope only. The recorded folder still matches, which shows that the path
    // alone does not make an installation machine-wide.
    text(HKEY_LOCAL_MACHINE, L"Software\\Kalemo", L"InstallScope", L"user");
    EXPECT_FALSE(win32::installation(folder).machine_wide);
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(other);
}

}  // namespace
}  // namespace kalemo
