/*
 * Sorts a failed web view creation into a kind and turns that kind into two Turkish texts, one for
 * the start-up line and one for the person at the screen. The two steps are separate: the caller
 * passes the kind in, so a wait that ran out, which has no HRESULT case here, can be reported
 * through the same path. Nothing is kept between calls.
 */
#include "os/windows/win32_web_view_failure.hpp"

#include <cstdio>

#include "core/os_error.hpp"
#include "os/windows/win32_error.hpp"
#include "os/windows/win32_text.hpp"

namespace kalemo::win32 {

// Matches the whole HRESULT, not just its low 16 bits, so an error number under another facility
// falls to `other`. Never returns `no_answer`; the caller has to choose that kind itself.
WebViewFailureKind kind_of_creation_failure(HRESULT result) {
    switch (result) {
    case HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND):  // no runtime installed (or none new enough)
        return WebViewFailureKind::runtime_missing;
    case E_ACCESSDENIED:  // the folder cannot be created or written
    case HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION):
    case HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION):
    case HRESULT_FROM_WIN32(ERROR_INVALID_STATE):  // held by a runtime started with other options
    case HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND):
    case HRESULT_FROM_WIN32(ERROR_DISK_FULL):
    case HRESULT_FROM_WIN32(ERROR_WRITE_PROTECT):
    case HRESULT_FROM_WIN32(ERROR_FILE_EXISTS):
    case HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS):
        return WebViewFailureKind::data_folder_unusable;
    default:
        return WebViewFailureKind::other;
    }
}

WebViewFailure web_view_failure(WebViewFailureKind kind, HRESULT result, std::chrono::seconds bound) {
    char code[16];
    // Ten characters and the terminator fit the 16; E_ACCESSDENIED gives "0x80070005". The cast
    // matches %lX, as HRESULT is a signed long.
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    const std::string detail = describe(os_error(static_cast<DWORD>(result))) + " (" + code + ")";
    // If the conversion fails, the notice still appears, only without its code.
    const std::wstring wide_code = to_utf16(std::string(code)).value_or(L"");
    const std::wstring help = L"\n\nBilgi işlem birimine bu hata kodunu bildirin: " + wide_code;
    WebViewFailure failure{kind, {}, {}};
    // No default here: a kind added to the enum needs its own case, or both texts stay empty.
    switch (kind) {
    case WebViewFailureKind::runtime_missing:
        // The literals for `line` drop the Turkish letters to stay ASCII; those for `notice` keep
        // them.
        failure.line = "Microsoft Edge WebView2 Runtime bulunamadi: " + detail;
        failure.notice = L"Kalemo başlatılamadı: sayfayı gösteren Microsoft Edge WebView2 Runtime bu bilgisayarda "
                         L"bulunamadı.\n\nMicrosoft Edge WebView2 Runtime'ı kurun (ya da bilgi işlem birimine "
                         L"başvurun) ve Kalemo'yu yeniden açın." +
                         help;
        break;
    case WebViewFailureKind::data_folder_unusable:
        // The path is spelled out in both texts, so it must change together with the folder the
        // host uses.
        failure.line = "WebView2 veri klasoru kullanilamiyor (%LOCALAPPDATA%\\Kalemo\\WebView2): " + detail;
        failure.notice = L"Kalemo başlatılamadı: sayfanın veri klasörü (%LOCALAPPDATA%\\Kalemo\\WebView2) "
                         L"kullanılamıyor; yazılamıyor ya da başka bir program onu tutuyor.\n\nAçık bir Kalemo "
                         L"kalmışsa kapatın ya da oturumu kapatıp yeniden açın, sonra Kalemo'yu yeniden açın." +
                         help;
        break;
    case WebViewFailureKind::no_answer:
        // Only this case reads `bound`: 30 s gives "30 saniyede", and the default argument would
        // print 0.
        failure.line = "Microsoft Edge WebView2 Runtime " + std::to_string(bound.count()) + " saniyede yanit vermedi";
        failure.notice = L"Kalemo başlatılamadı: sayfayı gösteren Microsoft Edge WebView2 Runtime " +
                         std::to_wstring(bound.count()) +
                         L" saniye içinde yanıt vermedi.\n\nBilgisayarı yeniden başlatıp Kalemo'yu yeniden açın; "
                         L"sürerse bilgi işlem birimine başvurun.";
        break;
    case WebViewFailureKind::other:
        failure.line = "Microsoft Edge WebView2 Runtime baslatilamadi: " + detail;
        failure.notice = L"Kalemo başlatılamadı: sayfayı gösteren Microsoft Edge WebView2 Runtime açılamadı.\n\n"
                         L"Bilgisayarı yeniden başlatıp Kalemo'yu yeniden açın; sürerse Microsoft Edge WebView2 "
                         L"Runtime'ı onarın ya da bilgi işlem birimine başvurun." +
                         help;
        break;
    }
    return failure;
}

}  // namespace kalemo::win32
