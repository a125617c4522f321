// The Linux window: GTK 3 with a WebKitGTK 4.1 web view, built as the module the program
// opens when a display is found (see webview_module_abi.hpp).
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// EGL's devices, asked through libEGL opened at run time (WebKitGTK always brings it): a device
// that calls itself software (Mesa's llvmpipe and the like) cannot carry composited drawing.
void describeGraphicsDevices(OrvaGraphicsDevices* devices) {
  *devices = OrvaGraphicsDevices{};
  void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (egl == nullptr) return;
  auto getProcAddress = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(egl, "eglGetProcAddress"));
  auto queryString = reinterpret_cast<PFNEGLQUERYSTRINGPROC>(dlsym(egl, "eglQueryString"));
  if (getProcAddress == nullptr || queryString == nullptr) return;
  const char* clientExtensions = queryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (clientExtensions == nullptr || std::strstr(clientExtensions, "EGL_EXT_device_enumeration") == nullptr) return;
  auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(getProcAddress("eglQueryDevicesEXT"));
  auto queryDeviceString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(getProcAddress("eglQueryDeviceStringEXT"));
  if (queryDevices == nullptr || queryDeviceString == nullptr) return;
  EGLDeviceEXT found[16];
  EGLint count = 0;
  if (queryDevices(16, found, &count) != EGL_TRUE) return;
  devices->probed = 1;
  for (EGLint i = 0; i < count; ++i) {
    const char* extensions = queryDeviceString(found[i], EGL_EXTENSIONS);
    if (extensions != nullptr && std::strstr(extensions, "EGL_MESA_device_software") != nullptr) {
      ++devices->software;
      continue;
    }
    if (devices->hardware++ > 0 || extensions == nullptr) continue;
    const char* node = nullptr;
    if (std::strstr(extensions, "EGL_EXT_device_drm_render_node") != nullptr) {
      node = queryDeviceString(found[i], EGL_DRM_RENDER_NODE_FILE_EXT);
    }
    if (node == nullptr && std::strstr(extensions, "EGL_EXT_device_drm") != nullptr) {
      node = queryDeviceString(found[i], EGL_DRM_DEVICE_FILE_EXT);
    }
    if (node != nullptr) g_strlcpy(devices->firstHardwareName, node, sizeof devices->firstHardwareName);
  }
}

// The keyboard grab the page asks for while the user works in a remote session, so that system
// shortcuts (Alt+Tab, the Super key, Alt+F4, Ctrl+Alt+arrows) reach the page instead of the
// window manager. The page posts true or false on window.webkit.messageHandlers.orvaKeyboardGrab
// and is answered whether the grab is now held; it is only taken while the window has focus and
// is let go when the window loses it.
struct KeyboardGrab {
  GtkWidget* window = nullptr;
  GdkSeat* seat = nullptr;  // set while held
};

void releaseKeyboard(KeyboardGrab* grab) {
  if (grab->seat == nullptr) return;
  gdk_seat_ungrab(grab->seat);
  // The ungrab has no reply: wait until the display has done it, so that the page is told the
  // keys are the desktop's again only once they are.
  gdk_display_sync(gdk_seat_get_display(grab->seat));
  grab->seat = nullptr;
}

void grabKeyboard(KeyboardGrab* grab) {
  if (grab->seat != nullptr || !gtk_window_is_active(GTK_WINDOW(grab->window))) return;
  GdkWindow* surface = gtk_widget_get_window(grab->window);
  if (surface == nullptr) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface));
  if (seat == nullptr) return;
  // Owner events: the window's own widgets still get their keys as usual.
  if (gdk_seat_grab(seat, surface, GDK_SEAT_CAPABILITY_KEYBOARD, TRUE, nullptr, nullptr, nullptr, nullptr) ==
      GDK_GRAB_SUCCESS) {
    grab->seat = seat;
  }
}

gboolean onKeyboardGrabMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
  auto* grab = static_cast<KeyboardGrab*>(data);
  if (jsc_value_is_boolean(value) && jsc_value_to_boolean(value)) {
    grabKeyboard(grab);
  } else {
    releaseKeyboard(grab);
  }
  JSCValue* held = jsc_value_new_boolean(jsc_value_get_context(value), grab->seat != nullptr);
  webkit_script_message_reply_return_value(reply, held);
  g_object_unref(held);
  return TRUE;
}

gboolean onWindowFocusOut(GtkWidget*, GdkEvent*, gpointer data) {
  releaseKeyboard(static_cast<KeyboardGrab*>(data));
  return FALSE;
}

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
  static KeyboardGrab keyboardGrab;
  if (webkit_user_content_manager_register_script_message_handler_with_reply(content, "orvaKeyboardGrab", nullptr)) {
    g_signal_connect(content, "script-message-with-reply-received::orvaKeyboardGrab",
                     G_CALLBACK(onKeyboardGrabMessage), &keyboardGrab);
  }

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
  // Under automation the page's console messages go into the program's log (WebKit writes them
  // to standard error), where the tests read the page's reports of refused content.
  if (automation) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  if (spec->paintOnCpu != 0) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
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
  keyboardGrab.window = window;
  g_signal_connect(window, "focus-out-event", G_CALLBACK(onWindowFocusOut), &keyboardGrab);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(webView), spec->pageURL);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(webView);
  gtk_main();
  releaseKeyboard(&keyboardGrab);
  return 1;
}

constexpr OrvaWebViewModule kModule{kOrvaWebViewModuleVersion, initialiseDesktop, describePrimaryMonitor,
                                    describeGraphicsDevices, runWebViewWindow};

}  // namespace

extern "C" __attribute__((visibility("default"))) const OrvaWebViewModule* orvaWebViewModule() { return &kModule; }
