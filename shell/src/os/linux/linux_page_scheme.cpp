// The page origin kalemo://localhost: every request is answered from the compiled-in page table.
#include <cstring>
#include <string>

#include "os/linux/linux_shell.hpp"

namespace kalemo::linux_os {

namespace {

void answer(WebKitURISchemeRequest* request, gpointer data) {
    const PageTable& pages = *static_cast<const PageTable*>(data);
    const gchar* raw_path = webkit_uri_scheme_request_get_path(request);
    PageResponse page = page_response(pages, raw_path ? raw_path : "/");
    if (page.status != 200) {
        g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page file for %s", raw_path);
        webkit_uri_scheme_request_finish_error(request, error);
        return;
    }

    const gsize size = page.body.size();
    gpointer bytes = g_malloc(size ? size : 1);
    std::memcpy(bytes, page.body.data(), size);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
    g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), page.reason.c_str());

    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : page.headers) {
        if (name == "Content-Type") {
            const std::string type = value.substr(0, value.find(';'));
            webkit_uri_scheme_response_set_content_type(response, type.c_str());
        }
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    soup_message_headers_replace(headers, "Content-Length", std::to_string(size).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void register_page_scheme(WebKitWebContext* web_context, PageTable pages) {
    // The table is static data; the copy of its view lives as long as the process.
    static PageTable table;
    table = pages;
    webkit_web_context_register_uri_scheme(web_context, std::string(page_scheme).c_str(), answer, &table, nullptr);

    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    const std::string scheme(page_scheme);
    // Secure: a secure context may use the microphone. CORS-enabled: its fetches and WebSocket to the
    // local service carry the page origin like any web origin.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace kalemo::linux_os
