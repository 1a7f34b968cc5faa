#include "os/windows/win32_page_scheme.hpp"

#include <shlwapi.h>

#include <string>

#include "core/context.hpp"
#include "os/windows/webview2_callback.hpp"

namespace kalemo::win32 {

namespace {

ComPtr<ICoreWebView2WebResourceResponse> response_for(ICoreWebView2Environment* environment, const PageTable& pages,
                                                      ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    LPWSTR raw = nullptr;
    if (FAILED(args->get_Request(request.GetAddressOf())) || !request || FAILED(request->get_Uri(&raw))) return {};
    const std::string uri = take(raw);
    if (!navigation_allowed(uri, page_origin)) return {};
    const PageResponse page = page_response(pages, std::string_view(uri).substr(page_origin.size()));
    std::string headers;
    for (const auto& [name, value] : page.headers) {
        if (!headers.empty()) headers += "\r\n";
        headers += name + ": " + value;
    }
    ComPtr<IStream> body;
    body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(page.body.data()), static_cast<UINT>(page.body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (!body || FAILED(environment->CreateWebResourceResponse(body.Get(), page.status, wide(page.reason).c_str(),
                                                               wide(headers).c_str(), response.GetAddressOf()))) {
        return {};
    }
    return response;
}

}  // namespace

void serve_page_origin(ICoreWebView2* view, ICoreWebView2Environment* environment, PageTable pages) {
    EventRegistrationToken token{};
    const std::wstring filter = wide(page_origin) + L"/*";
    view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    view->add_WebResourceRequested(
        make<ResourceRequested>([environment, pages](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            ComPtr<ICoreWebView2WebResourceResponse> response = response_for(environment, pages, args);
            // NOTE: a request left without a response goes to the network, where kalemo.localhost is
            // 127.0.0.1:80 and whatever listens there would answer under the page's own origin.
            if (!response) {
                environment->CreateWebResourceResponse(nullptr, 500, L"Internal Server Error", L"Cache-Control: no-store",
                                                       response.GetAddressOf());
            }
            if (response) args->put_Response(response.Get());
            return S_OK;
        }).Get(),
        &token);
}

}  // namespace kalemo::win32
