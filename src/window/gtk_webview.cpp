// The Linux window: GTK 3 with a WebKitGTK 4.1 web view, built as the module the program
// opens when a display is found (see webview_module_abi.hpp).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "window/webview_module_abi.hpp"

namespace {

GdkMonitor* primaryMonitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return nullptr;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

int monitorScale() {
  GdkMonitor* monitor = primaryMonitor();
  return monitor != nullptr ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
}

// Clipboard reads are granted without asking; every other request gets WebKit's default.
gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  GType clipboardType = g_type_from_name("WebKitClipboardPermissionRequest");
  if (clipboardType != 0 && G_TYPE_CHECK_INSTANCE_TYPE(request, clipboardType)) {
    webkit_permission_request_allow(request);
    return TRUE;
  }
  return FALSE;
}

// Whenever the window is activated, keyboard focus goes into the page.
gboolean onWindowFocusIn(GtkWidget*, GdkEvent*, gpointer webView) {
  gtk_widget_grab_focus(GTK_WIDGET(webView));
  return FALSE;
}

// Remote control for end-to-end tests: WebKitWebDriver starts the program with
// WEBKIT_INSPECTOR_SERVER pointing at itself on loopback; the program takes part only when
// ORVA_WEBVIEW_AUTOMATION=1 asks for it as well, so a stray inspector variable opens nothing.
bool automationRequested() {
  const char* wanted = g_getenv("ORVA_WEBVIEW_AUTOMATION");
  return wanted != nullptr && g_strcmp0(wanted, "1") == 0 && g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
}

// The driver's first browsing context is the window's own web view.
WebKitWebView* onAutomationCreateWebView(WebKitAutomationSession*, gpointer webView) {
  return WEBKIT_WEB_VIEW(webView);
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer webView) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "orva-client");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateWebView), webView);
}

void addScript(WebKitUserContentManager* content, const char* source) {
  WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

int initialiseDesktop() { return gtk_init_check(nullptr, nullptr) == TRUE ? 1 : 0; }

void describePrimaryMonitor(OrvaMonitorGeometry* geometry) {
  *geometry = OrvaMonitorGeometry{};
  GdkMonitor* monitor = primaryMonitor();
  if (monitor == nullptr) return;
  GdkRectangle work{}, screen{};
  gdk_monitor_get_workarea(monitor, &work);
  gdk_monitor_get_geometry(monitor, &screen);
  *geometry = OrvaMonitorGeometry{1, work.x, work.y, work.width, work.height, screen.width, screen.height,
                                  monitorScale()};
}

int runWebViewWindow(const OrvaWebViewWindowSpec* spec) {
  const std::string cacheFolder = std::string(spec->dataFolder) + "/cache";
  WebKitWebsiteDataManager* dataManager = webkit_website_data_manager_new(
      "base-data-directory", spec->dataFolder, "base-cache-directory", cacheFolder.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(dataManager);
  g_object_unref(dataManager);
  if (context == nullptr) return 0;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (std::size_t i = 0; i < spec->documentStartScriptCount; ++i) addScript(content, spec->documentStartScripts[i]);

  const bool automation = automationRequested();
  if (automation) webkit_web_context_set_automation_allowed(context, TRUE);
  GtkWidget* webView = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                               content, "is-controlled-by-automation", automation ? TRUE : FALSE,
                                               nullptr));
  if (webView != nullptr && automation) {
    g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), webView);
  }
  g_object_unref(content);
  g_object_unref(context);
  if (webView == nullptr) return 0;

  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(webView));
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  g_signal_connect(webView, "permission-request", G_CALLBACK(onPermissionRequest), nullptr);

  const int scale = monitorScale();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), spec->title);
  gtk_window_set_default_size(GTK_WINDOW(window), spec->width / scale, spec->height / scale);
  gtk_window_move(GTK_WINDOW(window), spec->x / scale, spec->y / scale);
  GdkGeometry minimum{};
  minimum.min_width = static_cast<int>(std::ceil(spec->minimumWidth / static_cast<double>(scale)));
  minimum.min_height = static_cast<int>(std::ceil(spec->minimumHeight / static_cast<double>(scale)));
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), webView);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(onWindowFocusIn), webView);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(webView), spec->pageURL);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(webView);
  gtk_main();
  return 1;
}

constexpr OrvaWebViewModule kModule{kOrvaWebViewModuleVersion, initialiseDesktop, describePrimaryMonitor,
                                    runWebViewWindow};

}  // namespace

extern "C" __attribute__((visibility("default"))) const OrvaWebViewModule* orvaWebViewModule() { return &kModule; }
