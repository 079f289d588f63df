#pragma once

#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include <memory>
#include <string>

namespace gtkpresenter {

// The WebKitGTK functions the web views call. The program does not link WebKitGTK: its libraries,
// a hundred-odd shared objects, would all be loaded before the window could draw its first frame,
// and they take longer to load than the whole of GTK. They are opened once the window shows (see
// WebViews), and every call into them goes through this table. A call made straight to one of
// these functions would not link, so none can slip past the table.
#define QM_WEBKIT_FUNCTIONS(X)                                         \
    X(webkit_web_view_get_type)                                        \
    X(webkit_navigation_policy_decision_get_type)                      \
    X(webkit_response_policy_decision_get_type)                        \
    X(webkit_network_session_new)                                      \
    X(webkit_network_session_new_ephemeral)                            \
    X(webkit_network_session_get_website_data_manager)                 \
    X(webkit_website_data_manager_clear)                               \
    X(webkit_settings_new)                                             \
    X(webkit_settings_set_enable_javascript)                           \
    X(webkit_settings_set_enable_javascript_markup)                    \
    X(webkit_web_view_set_settings)                                    \
    X(webkit_web_view_load_html)                                       \
    X(webkit_web_view_load_request)                                    \
    X(webkit_web_view_reload)                                          \
    X(webkit_web_view_get_uri)                                         \
    X(webkit_web_view_get_user_content_manager)                        \
    X(webkit_web_view_evaluate_javascript)                             \
    X(webkit_web_view_evaluate_javascript_finish)                      \
    X(webkit_user_content_manager_add_script)                          \
    X(webkit_user_content_manager_remove_all_scripts)                  \
    X(webkit_user_content_manager_register_script_message_handler)     \
    X(webkit_user_content_manager_unregister_script_message_handler)   \
    X(webkit_user_script_new)                                          \
    X(webkit_user_script_new_for_world)                                \
    X(webkit_user_script_unref)                                        \
    X(webkit_uri_request_new)                                          \
    X(webkit_uri_request_get_uri)                                      \
    X(webkit_uri_request_get_http_headers)                             \
    X(webkit_policy_decision_use)                                      \
    X(webkit_policy_decision_ignore)                                   \
    X(webkit_navigation_policy_decision_get_navigation_action)         \
    X(webkit_navigation_action_get_request)                            \
    X(webkit_navigation_action_get_navigation_type)                    \
    X(webkit_response_policy_decision_get_request)                     \
    X(webkit_response_policy_decision_is_main_frame_main_resource)     \
    X(webkit_response_policy_decision_get_response)                    \
    X(webkit_response_policy_decision_is_mime_type_supported)          \
    X(webkit_uri_response_get_http_headers)                            \
    X(webkit_uri_response_get_mime_type)                               \
    X(webkit_download_get_request)                                     \
    X(webkit_download_get_web_view)                                    \
    X(webkit_download_cancel)                                          \
    X(soup_message_headers_replace)                                    \
    X(soup_message_headers_get_one)                                    \
    X(jsc_value_is_undefined)                                          \
    X(jsc_value_is_string)                                             \
    X(jsc_value_is_object)                                             \
    X(jsc_value_to_json)                                               \
    X(jsc_value_to_string_as_bytes)                                    \
    X(jsc_value_object_get_property)

struct WebKitLibrary {
#define QM_WEBKIT_MEMBER(name) decltype(&::name) name = nullptr;
    QM_WEBKIT_FUNCTIONS(QM_WEBKIT_MEMBER)
#undef QM_WEBKIT_MEMBER

    // Opens WebKitGTK and finds every function in the table; null, with what went wrong in `error`,
    // when the library or a function is missing. It only loads and looks up, so it may run on any
    // thread; the library stays loaded for the life of the process.
    static std::unique_ptr<WebKitLibrary> open(std::string& error);
};

}  // namespace gtkpresenter
