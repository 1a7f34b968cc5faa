// Preloaded into the shell and the bare web view by bench/startup_memory.mjs: writes a line
// "pid process mark nanoseconds" (CLOCK_MONOTONIC, the clock of node's process.hrtime) to the file
// named by STARTUP_MARKS_FILE when a process starts and as GTK and WebKit reach each stage. It wraps
// public GTK and WebKit entry points only; the programs know nothing of it. It links nothing but libdl,
// so the service, which inherits it, loads no toolkit because of it.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <webkit2/webkit2.h>

namespace {

void mark(const char* what) {
    const char* path = std::getenv("STARTUP_MARKS_FILE");
    if (!path) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char name[64] = "?";
    if (FILE* comm = std::fopen("/proc/self/comm", "r")) {
        if (std::fgets(name, sizeof name, comm)) name[std::strcspn(name, "\n")] = '\0';
        std::fclose(comm);
    }
    char line[256];
    const int length = std::snprintf(line, sizeof line, "%d %s %s %lld\n", static_cast<int>(getpid()), name, what,
                                     static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (length > 0) (void)!write(fd, line, static_cast<size_t>(length));
    close(fd);
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_COMMITTED) mark("page-committed");
    if (event == WEBKIT_LOAD_FINISHED) mark("page-loaded");
}

void connect(gpointer object, const char* signal, GCallback handler) {
    next<gulong (*)(gpointer, const gchar*, GCallback, gpointer, GClosureNotify, GConnectFlags)>(
        "g_signal_connect_data")(object, signal, handler, nullptr, nullptr, static_cast<GConnectFlags>(0));
}

void on_process_created(WebKitWebContext*, gpointer) { mark("web-process-requested"); }

__attribute__((constructor)) void started() { mark("exec"); }

}  // namespace

extern "C" {

gboolean gtk_init_check(int* argc, char*** argv) {
    const gboolean ready = next<gboolean (*)(int*, char***)>("gtk_init_check")(argc, argv);
    mark("gtk-ready");
    return ready;
}

void gtk_init(int* argc, char*** argv) {
    next<void (*)(int*, char***)>("gtk_init")(argc, argv);
    mark("gtk-ready");
}

void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
    mark("load-requested");
    connect(view, "load-changed", G_CALLBACK(on_load_changed));
    connect(next<WebKitWebContext* (*)(WebKitWebView*)>("webkit_web_view_get_context")(view),
            "initialize-web-process-extensions", G_CALLBACK(on_process_created));
    next<void (*)(WebKitWebView*, const gchar*)>("webkit_web_view_load_uri")(view, uri);
}

// The service's listening socket: from here on the shell may find its port.
int listen(int fd, int backlog) {
    mark("listen");
    return next<int (*)(int, int)>("listen")(fd, backlog);
}

void webkit_uri_scheme_request_finish_with_response(WebKitURISchemeRequest* request,
                                                    WebKitURISchemeResponse* response) {
    static bool first = true;
    if (first) mark("first-page-file");
    first = false;
    next<void (*)(WebKitURISchemeRequest*, WebKitURISchemeResponse*)>(
        "webkit_uri_scheme_request_finish_with_response")(request, response);
}

}
