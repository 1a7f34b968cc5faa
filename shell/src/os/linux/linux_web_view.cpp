// The web view of the window `main`: its data folder, settings, permission rule, the rules that keep
// it on the page, and the injected bridge.
#include <sys/random.h>

#include <cstring>
#include <string>
#include <string_view>

#include "core/bridge_script.hpp"
#include "core/identity.hpp"
#include "core/permissions.hpp"
#include "core/wipe.hpp"
#include "os/linux/linux_shell.hpp"
#include "os/linux/linux_private_folders.hpp"

namespace kalemo::linux_os {

namespace {

struct ViewState {
    PageHost* host;
    GtkWindowControl* window;
};

PermissionKind kind_of(WebKitPermissionRequest* request) {
    if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return PermissionKind::other;
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    if (audio && video) return PermissionKind::microphone_and_camera;
    if (video) return PermissionKind::camera;
    return audio ? PermissionKind::microphone : PermissionKind::other;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    switch (permission_rule(kind_of(request))) {
    case PermissionDecision::allow:
        webkit_permission_request_allow(request);
        return TRUE;
    case PermissionDecision::deny:
        webkit_permission_request_deny(request);
        return TRUE;
    case PermissionDecision::no_decision:
        break;
    }
    return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && navigation_allowed(uri, page_origin)) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);  // window.open and target=_blank open nothing
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
            webkit_policy_decision_ignore(decision);  // no downloads
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

// Files and links dragged in from outside are refused before the web view sees them: a drop would
// otherwise replace the page and lose the note. Dragging text keeps working.
bool carries_uris(GdkDragContext* context) {
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
        g_autofree gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(target->data));
        if (g_str_equal(name, "text/uri-list") || g_str_equal(name, "_NETSCAPE_URL")) return true;
    }
    return false;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!carries_uris(context)) return FALSE;
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    return TRUE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!carries_uris(context)) return FALSE;
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
}

void on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) {
    if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    static_cast<ViewState*>(data)->window->remember_press(*event);
    return FALSE;
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* view = static_cast<WebKitWebView*>(data);
    auto* state = static_cast<ViewState*>(g_object_get_data(G_OBJECT(view), "kalemo-state"));
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!state || !jsc_value_is_string(value)) return;
    g_autofree gchar* text = jsc_value_to_string(value);
    const gchar* uri = webkit_web_view_get_uri(view);
    state->host->message_arrived(origin_of(uri ? uri : ""), text);
    wipe(text, std::strlen(text));
}

// NOTE: WebKitGTK's script message does not say which frame sent it, and every frame can post to
// the handler; the bridge script, injected into the top frame alone, carries a key of this run.
struct KeyedBridgeScript {
    std::string key;
    std::string script;
};

KeyedBridgeScript with_frame_key(std::string_view script) {
    constexpr std::string_view marker = "/*kalemo-frame-key*/''";
    unsigned char random[16];
    std::string text(script);
    const std::size_t at = text.find(marker);
    if (at == std::string::npos || ::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        fatal("Kalemo masaustu uygulamasi baslatilamadi: kopru anahtari olusturulamadi");
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string key;
    for (unsigned char byte : random) {
        key += hex[byte >> 4];
        key += hex[byte & 15];
    }
    text.replace(at, marker.size(), "'" + key + "'");
    return {std::move(key), std::move(text)};
}

// One key for the whole run: every document gets the same script again.
const KeyedBridgeScript& keyed_bridge_script() {
    static const KeyedBridgeScript keyed = with_frame_key(bridge_script());
    return keyed;
}

WebKitSettings* page_settings() {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webrtc(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    // NOTE: composited rendering goes through OpenGL; on machines without a GPU driver (virtual
    // desktops, software GL) that costs seconds of shader compiling before the first paint and tens of
    // MiB per process. The page is a plain form, which the CPU draws at once.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    // NOTE: WebKit slows a hidden page's timers, suspends its animations and holds getUserMedia
    // until the window has the focus. The physician works in another window while this one
    // records and polls, so all of that is switched off.
    const char* const background_limits[] = {
        "HiddenPageDOMTimerThrottling",     "HiddenPageDOMTimerThrottlingAutoIncreases",
        "HiddenPageCSSAnimationSuspension", "PageVisibilityBasedProcessSuppression",
        "GetUserMediaRequiresFocus",        "InterruptAudioOnPageVisibilityChange",
        "RequiresPageVisibilityToPlayAudio",
    };
    g_autoptr(WebKitFeatureList) features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        for (const char* name : background_limits) {
            if (g_str_equal(webkit_feature_get_identifier(feature), name)) {
                webkit_settings_set_feature_enabled(settings, feature, FALSE);
            }
        }
    }
    return settings;
}

}  // namespace

WebKitWebContext* create_web_context(const Context& context) {
    const std::string app_id(identity::application_id);
    g_autofree gchar* data_dir = g_build_filename(g_get_user_data_dir(), app_id.c_str(), nullptr);
    g_autofree gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), app_id.c_str(), nullptr);
    // The page's storage and the service's data below it hold patient work: this user's alone.
    make_private(data_dir);
    make_private(cache_dir);
    g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data);
    // One small page: no back-forward page cache, a small memory cache, and no disk cache, which would
    // otherwise keep the service's answers (patient text among them) in the cache folder.
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_page_scheme(web_context, context.pages);
    return web_context;
}

void set_document_scripts(WebKitWebView* view, const std::string& notices) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    webkit_user_content_manager_remove_all_scripts(content);
    for (const std::string* script : {&notices, &keyed_bridge_script().script}) {
        g_autoptr(WebKitUserScript) user_script =
            webkit_user_script_new(script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, user_script);
    }
}

WebKitWebView* create_web_view(WebKitWebContext* web_context, PageHost& host, GtkWindowControl& window) {
    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    g_autoptr(WebKitSettings) settings = page_settings();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings", settings,
                                              "user-content-manager", content, nullptr));
    host.require_frame_key(keyed_bridge_script().key);
    set_document_scripts(view, host.document_script());

    auto* state = new ViewState{&host, &window};
    g_object_set_data_full(G_OBJECT(view), "kalemo-state", state, [](gpointer p) { delete static_cast<ViewState*>(p); });
    g_signal_connect(content, "script-message-received::kalemo", G_CALLBACK(on_script_message), view);
    webkit_user_content_manager_register_script_message_handler(content, "kalemo");

    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    g_signal_connect(view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), nullptr);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), state);
    return view;
}

}  // namespace kalemo::linux_os
