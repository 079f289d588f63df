#include "gtk/WebViews.h"

#include <cmath>
#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>

#include "gtk/PageNodes.h"
#include "gtk/ViewWidget.h"
#include "gtk/WebKitLibrary.h"
#include "platform/foundation/BoundedJSON.h"
#include "platform/foundation/ConsoleText.h"
#include "platform/foundation/LimitedLine.h"
#include "platform/foundation/OwnFiles.h"
#include "platform/webkit/UIWebView.h"
#include "platform/webkit/WKUserContentController.h"
#include "platform/webkit/WKWebView.h"
#include "platform/webkit/WKWebsiteDataStore.h"

namespace gtkpresenter {

struct WebViews::Engine {
    WebViews* owner = nullptr;
    WebKitWebView* view = nullptr;
    std::weak_ptr<webkit::UIWebView> plain;
    std::weak_ptr<webkit::WKWebView> model;
    // A registered script-message handler's name, handed to its signal.
    struct Handler {
        Engine* engine;
        std::string name;
    };
    std::map<std::string, std::unique_ptr<Handler>> handlers;  // names registered with the engine
    std::size_t loadsSent = 0;          // of the model's loadedRequests()
    int reloadsSent = 0;
    std::size_t scriptsSent = 0;        // of the model's evaluatedScripts()
    // A load the model already allowed, on its way: it is not put to the model again, neither when
    // it starts nor when its answer comes.
    std::string ownNavigation;
    // How each navigation still waiting for its answer was started, by address.
    std::map<std::string, webkit::WKNavigationAction::NavigationType> waitingTypes;
    // The view is the spare, whose empty page is still loading: the model's loads wait for it (its
    // events are not the model's page's).
    bool awaitingSpare = false;
    bool pageTree = false;  // the handler of the page's list of controls is registered
    // The nodes of the page's controls, children of `view`: they go where the view goes.
    std::unique_ptr<PageNodes> nodes;
};

namespace {

// WebKitGTK, once its libraries are in; process-wide, like the libraries themselves. Set and read on
// the main thread only.
const WebKitLibrary* gLibrary = nullptr;

const WebKitLibrary& wk() { return *gLibrary; }

// The library's type checks (its casting macros would call the library directly).
// What a screen reader calls a web page's widget.
constexpr const char* kPageLabel = "Web page";

template <typename T>
T* engineCast(gpointer object, GType (*type)()) {
    return G_TYPE_CHECK_INSTANCE_CAST(object, type(), T);
}

WebKitWebView* asWebView(gpointer object) { return engineCast<WebKitWebView>(object, wk().webkit_web_view_get_type); }

std::string requestAddress(WebKitURIRequest* request) {
    const char* uri = request ? wk().webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

// ---- Downloads: the app has none. An answer marked as an attachment would become one, in the main
// frame or any frame inside the page, and one of a type the engine cannot show is one in all but
// name: each is refused where its answer is decided, before anything else hears of it. Whatever
// still starts a download (a link with a download attribute, a blob) is cancelled as it starts,
// before a file is chosen for it.

// The engine's own rule: the Content-Disposition's first part, without spaces, is "attachment".
bool isAttachment(WebKitURIResponse* response) {
    auto* headers = response ? wk().webkit_uri_response_get_http_headers(response) : nullptr;
    const char* value = headers ? wk().soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    if (!value) return false;
    std::string_view text(value);
    text = text.substr(0, text.find(';'));
    constexpr std::string_view kSpace = " \t\r\n\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return false;
    text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
    constexpr std::string_view kAttachment = "attachment";
    return text.size() == kAttachment.size() && g_ascii_strncasecmp(text.data(), kAttachment.data(), text.size()) == 0;
}

// An answer of a type the engine cannot show (application/octet-stream, a ZIP): the engine would
// drop it without a word, where a browser downloads it. It is refused as a download is.
bool isUnshownType(WebKitResponsePolicyDecision* decision) {
    auto* response = wk().webkit_response_policy_decision_get_response(decision);
    const char* type = response ? wk().webkit_uri_response_get_mime_type(response) : nullptr;
    return type && *type && !wk().webkit_response_policy_decision_is_mime_type_supported(decision);
}

gboolean onAnswerForDownload(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                             gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = engineCast<WebKitResponsePolicyDecision>(decision, wk().webkit_response_policy_decision_get_type);
    if (!isAttachment(wk().webkit_response_policy_decision_get_response(response)) &&
        !isUnshownType(response))
        return FALSE;
    const auto address = requestAddress(wk().webkit_response_policy_decision_get_request(response));
    wk().webkit_policy_decision_ignore(decision);
    static_cast<WebViews::DownloadGuard*>(data)->owner->refuseDownload(view, address);
    return TRUE;
}

void onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
    wk().webkit_download_cancel(download);
    static_cast<WebViews::DownloadGuard*>(data)->owner->refuseDownload(
        wk().webkit_download_get_web_view(download), requestAddress(wk().webkit_download_get_request(download)));
}

// A new engine view of `session`, with the engine's default settings when `settings` is null. Its
// answers go by `guard` first, which refuses attachments.
WebKitWebView* newWebView(WebKitNetworkSession* session, WebKitSettings* settings, WebViews::DownloadGuard& guard) {
    const GType type = wk().webkit_web_view_get_type();
    auto* view = asWebView(settings ? g_object_new(type, "network-session", session, "settings", settings, nullptr)
                                    : g_object_new(type, "network-session", session, nullptr));
    g_object_ref_sink(view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onAnswerForDownload), &guard);
    // The toolkit would name the page's widget by its type when the focus is in the page.
    gtk_accessible_update_property(GTK_ACCESSIBLE(view), GTK_ACCESSIBLE_PROPERTY_LABEL, kPageLabel, -1);
    return view;
}

WebKitWebsiteDataTypes engineTypes(const std::set<std::string>& types) {
    using Store = webkit::WKWebsiteDataStore;
    int out = 0;
    for (const auto& t : types) {
        if (t == Store::kCookies) out |= WEBKIT_WEBSITE_DATA_COOKIES;
        else if (t == Store::kLocalStorage) out |= WEBKIT_WEBSITE_DATA_LOCAL_STORAGE;
        else if (t == Store::kSessionStorage) out |= WEBKIT_WEBSITE_DATA_SESSION_STORAGE;
        else if (t == Store::kIndexedDBDatabases) out |= WEBKIT_WEBSITE_DATA_INDEXEDDB_DATABASES;
        else if (t == Store::kDiskCache) out |= WEBKIT_WEBSITE_DATA_DISK_CACHE;
        else if (t == Store::kMemoryCache) out |= WEBKIT_WEBSITE_DATA_MEMORY_CACHE;
    }
    return static_cast<WebKitWebsiteDataTypes>(out);
}

std::optional<nlohmann::json> toJSON(JSCValue* value) {
    if (!value || wk().jsc_value_is_undefined(value)) return std::nullopt;
    char* text = wk().jsc_value_to_json(value, 0);
    if (!text) return std::nullopt;
    // The page is outside input: nesting deeper than the model copies safely is refused here.
    auto parsed = foundation::BoundedJSON::parse(std::string_view(text));
    g_free(text);
    return parsed;
}

// ---- The bridge
//
// The engine's script-message signal does not say which frame posted. So the handlers are not
// registered where the page's scripts run: they live in a script world of the app's own, which no
// page script can reach, and only one script of ours runs in that world, injected into the top
// frame alone. A second script, also in the top frame only, gives the page the usual
// window.webkit.messageHandlers.<name>.postMessage(body): it hands the body, as JSON text, to our
// world's script through an event on the document, and that script posts it together with the
// document's address as our world sees it. Frames inside the page (other origins, sandboxed ones)
// get neither script and cannot reach the top document's events, so nothing they post arrives.

constexpr const char* kBridgeWorld = "quillmoret-bridge";
constexpr const char* kBridgeEvent = "quillmoret-bridge:";

// A script for the top document: `setUp` once, `each` for every registered name (`name`; the event
// that carries its messages is prefix + name), then `finish`.
std::string bridgeScript(const nlohmann::json& names, const char* setUp, const char* each, const char* finish) {
    return std::string("(() => {\n  const names = ") + names.dump() + ", prefix = " + nlohmann::json(kBridgeEvent).dump() +
           ";\n" + setUp + "  for (const name of names) {\n" + each + "  }\n" + finish + "})();\n";
}

// The page's side, in the page's own script world: window.webkit.messageHandlers.<name>.
std::string pageBridgeScript(const nlohmann::json& names) {
    return bridgeScript(
        names,
        "  const dispatch = EventTarget.prototype.dispatchEvent, Custom = CustomEvent, stringify = JSON.stringify;\n"
        "  const target = document, handlers = {};\n",
        "    handlers[name] = Object.freeze({ postMessage(body) {\n"
        "      const text = stringify(body === undefined ? null : body);\n"
        "      dispatch.call(target, new Custom(prefix + name, { detail: text === undefined ? 'null' : text }));\n"
        "    } });\n",
        "  window.webkit = { messageHandlers: Object.freeze(handlers) };\n");
}

// The app's side, in the bridge world: the registered handlers see the message with the address of
// the document it came from (none for a document of an opaque origin). The page's messages are
// bounded where they are still the page's, here, where the page cannot reach (a page may dispatch
// the event itself): one longer than the model takes, measured as the UTF-8 text the engine would
// hand over, never leaves the page's process, and in each second only the first
// kPageMessagesPerSecond messages of at most kPageMessageBytesPerSecond cross, the rest being
// dropped. Only that a message was refused is posted, for the console line: once a second for the
// budget, so that no page can fill the program's queue whatever it sends.
std::string worldBridgeScript(const nlohmann::json& names) {
    using Model = webkit::WKWebView;
    return bridgeScript(
        names,
        ("  const most = " + std::to_string(Model::kMaxMessageBytes) +
         ", perSecond = " + std::to_string(Model::kPageMessagesPerSecond) +
         ", bytesPerSecond = " + std::to_string(Model::kPageMessageBytesPerSecond) +
         ", encoder = new TextEncoder(), clock = performance;\n"
         "  // A UTF-16 unit takes one to three bytes of UTF-8: a text longer in units is not encoded.\n"
         "  const bytesOf = (text) => text.length > most ? most + 1 : encoder.encode(text).length;\n"
         "  let since = -Infinity, sent = 0, spent = 0, told = false;\n"
         "  const admit = (bytes) => {\n"
         "    const now = clock.now();\n"
         "    if (now - since >= 1000) { since = now; sent = 0; spent = 0; told = false; }\n"
         "    if (sent >= perSecond || spent + bytes > bytesPerSecond) return false;\n"
         "    sent += 1; spent += bytes; return true;\n"
         "  };\n")
            .c_str(),
        "    document.addEventListener(prefix + name, (event) => {\n"
        "      const handler = window.webkit && window.webkit.messageHandlers[name];\n"
        "      if (!handler || typeof event.detail !== 'string') return;\n"
        "      const bytes = bytesOf(event.detail), tooLong = bytes > most;\n"
        "      if (!admit(tooLong ? 0 : bytes)) {\n"
        "        if (!told) { told = true; handler.postMessage({ refused: 'budget' }); }\n"
        "        return;\n"
        "      }\n"
        "      if (tooLong) { handler.postMessage({ refused: 'long' }); return; }\n"
        "      const url = window.origin === 'null' ? null : document.URL;\n"
        "      handler.postMessage({ body: event.detail, url });\n"
        "    });\n",
        "");
}

// ---- The page's controls for a screen reader
//
// WebKit keeps the page's own accessibility tree in the web process, and GTK 4.8 gives a widget no
// way to hold another process's tree (README). So a script of ours in the bridge world lists the
// top document's controls, headings and texts that show, with their names and places and which
// one the page's focus is on, whenever the document changes and at once when the page's focus
// moves, and the page's widget holds a node for each (PageNodes). The list is bounded where it is
// made, in the page's process: at most kPageNodes nodes, names cut to kPageNameLength characters,
// a field's text to kPageTextLength. A field is named by its label, never by what it holds, and a
// password field's text is only as many bullets as it holds characters. A node pressed through a
// screen reader presses its control by its number in the last list.

constexpr const char* kPageTreeHandler = "quillmoret-page-tree";
constexpr std::size_t kPageNodes = 100;
constexpr std::size_t kPageNameLength = 200;
constexpr std::size_t kPageTextLength = 1000;
// What the listing script leaves in the bridge world for the program to call.
constexpr const char* kPagePress = "quillmoretPressListed";

std::string pageTreeScript() {
    return std::string("(() => {\n  const handler = ") + nlohmann::json(kPageTreeHandler).dump() +
           ", most = " + std::to_string(kPageNodes) + ", longest = " + std::to_string(kPageNameLength) +
           ", longestText = " + std::to_string(kPageTextLength) + ", press = " + nlohmann::json(kPagePress).dump() +
           ";\n" +
           R"js(  const roleOf = (e) => {
    const role = e.getAttribute('role'), tag = e.tagName;
    if (role === 'button' || tag === 'BUTTON' || (tag === 'INPUT' && /^(button|submit|reset)$/.test(e.type))) return 'button';
    if (role === 'link' || (tag === 'A' && e.hasAttribute('href'))) return 'link';
    if (role === 'heading' || /^H[1-6]$/.test(tag)) return 'heading';
    if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return 'field';
    if (/^(P|LI|DT|DD|TD|TH|BLOCKQUOTE|FIGCAPTION|LABEL)$/.test(tag) && !e.closest('button, a[href], [role=button], [role=link]')) return 'text';
    return null;
  };
  // A field's own label, never what it holds (a button's value is its title).
  const labelOf = (e) => Array.from(e.labels || [], (l) => l.innerText).join(' ');
  const nameOf = (e, role) => (e.getAttribute('aria-label') ||
      (role === 'field' ? labelOf(e) || e.placeholder : e.innerText || e.value || e.placeholder) || e.title || '')
    .replace(/\s+/g, ' ').trim().slice(0, longest);
  // What a field holds, in characters, with the caret where the page has it (null where the field
  // has none): a choice's shown option, a password only as bullets, nothing for a check box and
  // the like.
  const textOf = (e) => {
    let chars = [], caret = null;
    if (e.tagName === 'SELECT') {
      const chosen = e.selectedOptions && e.selectedOptions[0];
      chars = Array.from(chosen ? chosen.text : '');
    } else if (e.tagName === 'TEXTAREA' || !/^(checkbox|radio|range|color|file|image|button|submit|reset)$/.test(e.type)) {
      const value = String(e.value || '');
      chars = Array.from(value);
      if (e.type === 'password') chars = chars.map(() => '\u2022');
      let end = null;
      try { end = e.selectionEnd; } catch (_) {}
      if (typeof end === 'number') caret = Array.from(value.slice(0, end)).length;
    }
    chars = chars.slice(0, longestText);
    return { text: chars.join(''), caret: caret === null ? null : Math.min(caret, chars.length),
             secret: e.type === 'password' };
  };
  // Text a page writes straight into a <div>, <span> or <b> is read as well: the first element
  // holding a text of its own, outside a control and outside text already listed, becomes a text
  // node named by all the text it holds.
  const ownText = (e) => {
    for (const c of e.childNodes) if (c.nodeType === Node.TEXT_NODE && /\S/.test(c.data)) return true;
    return false;
  };
  let shown = [];
  const list = () => {
    const out = [], listed = new Set(), elements = [];
    const within = (e) => { for (let p = e.parentElement; p; p = p.parentElement) if (listed.has(p)) return true; return false; };
    const seen = document.body ? document.body.getElementsByTagName('*') : [];
    for (const e of seen) {
      if (out.length >= most) break;
      if (/^(SCRIPT|STYLE|NOSCRIPT|TEMPLATE|OPTION)$/.test(e.tagName)) continue;
      let role = roleOf(e);
      if (!role && ownText(e) && !e.closest('button, a[href], [role=button], [role=link]')) role = 'text';
      // Text inside listed text or a heading was read with it; a control or a heading inside is a
      // node of its own.
      if (!role || (role === 'text' && within(e))) continue;
      const r = e.getBoundingClientRect();
      if (r.width <= 0 || r.height <= 0 || r.bottom <= 0 || r.right <= 0 ||
          r.top >= innerHeight || r.left >= innerWidth || (role === 'field' && e.type === 'hidden')) continue;
      if (role === 'text' || role === 'heading') listed.add(e);
      const item = { role, name: nameOf(e, role), x: r.left, y: r.top, width: r.width, height: r.height,
                     index: elements.length, focused: e === document.activeElement };
      if (role === 'field') Object.assign(item, textOf(e));
      out.push(item);
      elements.push(e);
    }
    shown = elements;
    return out;
  };
  // Pressed through a screen reader: the control has the page's focus and is clicked, as a tap
  // would do.
  window[press] = (index) => {
    const e = shown[index];
    if (!e || !e.isConnected) return;
    e.focus();
    e.click();
  };
  // Each list says which document made it: the program counts a list as the next document's only
  // once that document has come.
  const documentId = String(performance.timeOrigin) + ':' + Math.random();
  let timer = 0;
  const post = () => {
    if (timer) clearTimeout(timer);
    timer = 0;
    const h = window.webkit && window.webkit.messageHandlers[handler];
    if (h) h.postMessage({ document: documentId, items: list() });
  };
  const soon = () => { if (!timer) timer = setTimeout(post, 150); };
  // A screen reader follows the focus as it moves: no waiting for the page to settle.
  addEventListener('focusin', post, true);
  addEventListener('focusout', (event) => { if (!event.relatedTarget) setTimeout(post); }, true);
  // Nor for what is typed into a field (which changes no element) to be heard; a caret that moves
  // within a field is told once the keys rest.
  addEventListener('input', post, true);
  addEventListener('selectionchange', soon, true);
  const watch = () => {
    new MutationObserver(soon).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
    soon();
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch); else watch();
  addEventListener('resize', soon);
  addEventListener('scroll', soon, true);
})();
)js";
}

// `text` (valid UTF-8, as the JSON parser leaves it) cut to at most `most` characters.
std::string boundedText(const std::string& text, std::size_t most) {
    if (static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size()))) <= most) return text;
    const char* end = g_utf8_offset_to_pointer(text.data(), static_cast<glong>(most));
    return text.substr(0, static_cast<std::size_t>(end - text.data()));
}

// The page's list as its nodes: checked types, bounded again, places within the page.
std::vector<PageItem> pageItems(const nlohmann::json& list) {
    std::vector<PageItem> parts;
    if (!list.is_array()) return parts;
    for (const auto& item : list) {
        if (parts.size() >= kPageNodes) break;
        if (!item.is_object()) continue;
        const auto role = item.value("role", nlohmann::json()), name = item.value("name", nlohmann::json());
        const auto index = item.value("index", nlohmann::json()), focused = item.value("focused", nlohmann::json());
        if (!role.is_string() || !name.is_string() || !index.is_number_integer() || !focused.is_boolean()) continue;
        double place[4];
        bool numbers = true;
        const char* keys[] = {"x", "y", "width", "height"};
        for (int i = 0; i < 4; ++i) {
            const auto v = item.value(keys[i], nlohmann::json());
            numbers = numbers && v.is_number() && std::isfinite(v.get<double>()) && std::abs(v.get<double>()) < 1e6;
            if (numbers) place[i] = v.get<double>();
        }
        if (!numbers) continue;
        PageItem part;
        const auto r = role.get<std::string>();
        if (r == "button") part.kind = PageItem::Kind::button;
        else if (r == "link") part.kind = PageItem::Kind::link;
        else if (r == "heading") part.kind = PageItem::Kind::heading;
        else if (r == "field") part.kind = PageItem::Kind::field;
        else if (r == "text") part.kind = PageItem::Kind::text;
        else continue;
        const auto number = index.get<std::int64_t>();
        if (number < 0 || number >= static_cast<std::int64_t>(kPageNodes)) continue;
        part.index = static_cast<int>(number);
        part.focused = focused.get<bool>();
        part.name = boundedText(name.get<std::string>(), kPageNameLength);
        part.frame = {place[0], place[1], place[2], place[3]};
        if (part.kind == PageItem::Kind::field) {
            const auto text = item.value("text", nlohmann::json()), caret = item.value("caret", nlohmann::json());
            if (text.is_string()) part.text = boundedText(text.get<std::string>(), kPageTextLength);
            const auto secret = item.value("secret", nlohmann::json());
            part.secret = secret.is_boolean() && secret.get<bool>();
            if (caret.is_number_integer() && caret.get<std::int64_t>() >= 0 &&
                caret.get<std::int64_t>() <= static_cast<std::int64_t>(kPageTextLength))
                part.caret = static_cast<int>(caret.get<std::int64_t>());
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

void onPageTree(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* engine = static_cast<WebViews::Engine*>(data);
    const auto list = toJSON(value);
    if (!list || !list->is_object()) return;
    const auto document = list->value("document", nlohmann::json()), items = list->value("items", nlohmann::json());
    constexpr std::size_t kDocumentIdLength = 64;
    if (!document.is_string() || document.get_ref<const std::string&>().size() > kDocumentIdLength) return;
    engine->owner->showPageTree(*engine, document.get<std::string>(), pageItems(items));
}

void installBridgeScripts(WebKitUserContentManager* manager, const std::set<std::string>& names) {
    wk().webkit_user_content_manager_remove_all_scripts(manager);
    {
        const auto source = pageTreeScript();
        auto* script = wk().webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld,
                                                             nullptr, nullptr);
        wk().webkit_user_content_manager_add_script(manager, script);
        wk().webkit_user_script_unref(script);
    }
    if (names.empty()) return;
    const nlohmann::json list(names);
    for (const auto& [source, world] : {std::pair{pageBridgeScript(list), static_cast<const char*>(nullptr)},
                                        std::pair{worldBridgeScript(list), kBridgeWorld}}) {
        constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
        constexpr auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
        auto* script = world ? wk().webkit_user_script_new_for_world(source.c_str(), frames, time, world, nullptr, nullptr)
                             : wk().webkit_user_script_new(source.c_str(), frames, time, nullptr, nullptr);
        wk().webkit_user_content_manager_add_script(manager, script);
        wk().webkit_user_script_unref(script);
    }
}

std::optional<std::string> textOf(JSCValue* value) {
    if (!value || !wk().jsc_value_is_string(value)) return std::nullopt;
    GBytes* bytes = wk().jsc_value_to_string_as_bytes(value);
    if (!bytes) return std::nullopt;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string text(data ? data : "", data ? size : 0);
    g_bytes_unref(bytes);
    return text;
}

void onScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* handler = static_cast<WebViews::Engine::Handler*>(data);
    auto model = handler->engine->model.lock();
    if (!model || !value || !wk().jsc_value_is_object(value)) return;
    // Only our script in the top frame's bridge world posts here (see above).
    webkit::WKFrameInfo frame{true, std::nullopt};
    JSCValue* url = wk().jsc_value_object_get_property(value, "url");
    if (auto text = textOf(url)) frame.url = foundation::URL::parse(*text);
    JSCValue* body = wk().jsc_value_object_get_property(value, "body");
    const auto text = textOf(body);
    g_object_unref(url);
    g_object_unref(body);
    if (text) {
        model->postMessageJSON(handler->name, *text, frame);
        return;
    }
    // Our script kept back a message past the model's bound, or the second's past the budget: only
    // that it did crossed.
    JSCValue* refused = wk().jsc_value_object_get_property(value, "refused");
    if (const auto why = textOf(refused)) {
        using Refusal = webkit::WKWebView::PageRefusal;
        model->pageRefusedMessage(handler->name, *why == "budget" ? Refusal::overBudget : Refusal::tooLong);
    }
    if (refused) g_object_unref(refused);
}

// ---- Navigations

webkit::WKNavigationAction::NavigationType navigationTypeOf(WebKitNavigationAction* navigation) {
    using Type = webkit::WKNavigationAction::NavigationType;
    switch (wk().webkit_navigation_action_get_navigation_type(navigation)) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return Type::linkActivated;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return Type::formSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return Type::backForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD: return Type::reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return Type::formResubmitted;
        default: return Type::other;
    }
}

// Loads of these schemes come back with an answer, and only the answer's decision says whether
// the main frame or a frame inside the page is loading.
bool answeredLoad(const std::string& address) {
    const char* scheme = g_uri_peek_scheme(address.c_str());  // interned, lower case
    const std::string name = scheme ? scheme : "";
    return name == "http" || name == "https" || name == "data" || name == "blob";
}

// A navigation's decision. The engine does not say which frame it is for; its answer does (see
// onResponse), so a load that will have one goes ahead here and is put to the model there, where
// the frame is known. A load without an answer (about:, schemes the engine cannot load) is decided
// now: about:srcdoc only ever fills a frame; anything else is put to the model as the top page's,
// the stricter rule, which lets about:blank through and refuses what a frame could not load either.
gboolean onNavigationAction(WebViews::Engine& engine, webkit::WKWebView& model, WebKitPolicyDecision* decision) {
    auto* navigation = wk().webkit_navigation_policy_decision_get_navigation_action(
        engineCast<WebKitNavigationPolicyDecision>(decision, wk().webkit_navigation_policy_decision_get_type));
    const std::string target = requestAddress(wk().webkit_navigation_action_get_request(navigation));
    if (!engine.ownNavigation.empty() && target == engine.ownNavigation) {
        wk().webkit_policy_decision_use(decision);
        return TRUE;
    }
    // What a frame may load is not ours to read (a data: address need not parse as a URL).
    if (answeredLoad(target)) {
        engine.waitingTypes[target] = navigationTypeOf(navigation);
        wk().webkit_policy_decision_use(decision);
        return TRUE;
    }
    const auto url = foundation::URL::parse(target);
    if (!url) {
        wk().webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    const bool mainFrame = target != "about:srcdoc";
    const webkit::WKNavigationAction action{foundation::URLRequest(*url), {mainFrame, mainFrame ? model.url() : std::nullopt},
                                            navigationTypeOf(navigation)};
    if (model.pageRequestsNavigation(action)) wk().webkit_policy_decision_use(decision);
    else wk().webkit_policy_decision_ignore(decision);
    return TRUE;
}

// The answer to a load: for the main frame's page, the navigation is put to the model now (a frame
// inside the page loads under the page's own rules). The address is where the load ended, after
// any redirects.
gboolean onResponse(WebViews::Engine& engine, webkit::WKWebView& model, WebKitPolicyDecision* decision) {
    auto* response = engineCast<WebKitResponsePolicyDecision>(decision, wk().webkit_response_policy_decision_get_type);
    const std::string target = requestAddress(wk().webkit_response_policy_decision_get_request(response));
    auto type = webkit::WKNavigationAction::NavigationType::other;
    if (auto it = engine.waitingTypes.find(target); it != engine.waitingTypes.end()) {
        type = it->second;
        engine.waitingTypes.erase(it);
    }
    if (!wk().webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const bool own = !engine.ownNavigation.empty() && target == engine.ownNavigation;
    engine.ownNavigation.clear();
    const auto url = foundation::URL::parse(target);
    if (own && url) return FALSE;
    if (url && model.pageRequestsNavigation({foundation::URLRequest(*url), {true, model.url()}, type})) return FALSE;
    wk().webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
    auto* engine = static_cast<WebViews::Engine*>(data);
    auto model = engine->model.lock();
    if (!model) return FALSE;
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: return onNavigationAction(*engine, *model, decision);
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: return onResponse(*engine, *model, decision);
        // A new window goes on to "create" (as window.open does directly), where the model hears of it.
        default: return FALSE;
    }
}

// The page asks for a new window (a link with target=_blank, window.open): the engine never opens
// one; the model decides where the address goes.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* navigation, gpointer data) {
    auto* engine = static_cast<WebViews::Engine*>(data);
    auto model = engine->model.lock();
    const auto url = foundation::URL::parse(requestAddress(wk().webkit_navigation_action_get_request(navigation)));
    if (model && url)
        model->pageRequestsNewWindow({foundation::URLRequest(*url), {true, std::nullopt}, navigationTypeOf(navigation)});
    return nullptr;
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* engine = static_cast<WebViews::Engine*>(data);
    // The main frame shows a new document: whatever was still on its way has been dropped.
    engine->ownNavigation.clear();
    engine->waitingTypes.clear();
    auto model = engine->model.lock();
    const char* uri = wk().webkit_web_view_get_uri(view);
    if (!model || !uri) return;
    if (auto url = foundation::URL::parse(uri)) model->didCommitNavigation(*url);
}

// The main frame's page could not be loaded. A cancellation (another load took its place) and a
// navigation the policy refused are no failure; anything else the model hears of, and the engine's
// own error page (raw engine text for a person) is not shown.
gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
    if (!error) return FALSE;
    const std::string domain = g_quark_to_string(error->domain);
    constexpr int kNetworkCancelled = 302;  // WEBKIT_NETWORK_ERROR_CANCELLED
    const bool cancelled = (domain == "WebKitNetworkError" && error->code == kNetworkCancelled) ||
                           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    auto* engine = static_cast<WebViews::Engine*>(data);
    // The document shown stays, and so do its controls (a cancelled load gave way to another,
    // which is awaited in its turn).
    if (!cancelled) engine->owner->documentKept(*engine);
    if (domain == "WebKitPolicyError" || cancelled) return FALSE;
    auto model = engine->model.lock();
    if (!model) return FALSE;
    model->didFailProvisionalNavigation({domain, error->code, {{"NSLocalizedDescription", error->message ? error->message : ""}}});
    return TRUE;
}

void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::weak_ptr<webkit::WKWebView>> weak(static_cast<std::weak_ptr<webkit::WKWebView>*>(data));
    GError* error = nullptr;
    JSCValue* value = wk().webkit_web_view_evaluate_javascript_finish(asWebView(source), result, &error);
    auto model = weak->lock();
    if (model) {
        if (error) {
            model->completeEvaluation(
                std::nullopt, foundation::Error{"WKErrorDomain", 4, {{"NSLocalizedDescription", error->message}}});
        } else {
            model->completeEvaluation(toJSON(value));
        }
    }
    if (error) g_error_free(error);
    if (value) g_object_unref(value);
}

}  // namespace

// ---- The sandbox check: bubblewrap run once, beside the loading of WebKit's libraries; its answer
// is taken on the main loop before the first web view.

namespace {

// Whether the answer is known: set on the main thread only.
bool& sandboxKnown() {
    static bool known = false;
    return known;
}

void decideSandbox(bool runs) {
    sandboxKnown() = true;
    if (runs) return;
    std::cerr << "quillmoret: this machine cannot start WebKit's sandbox (bubblewrap failed); "
                 "web pages run without it\n";
    // Read by WebKit when it starts its first web process, which has not happened yet.
    g_setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", TRUE);
}

// WebKit runs its web processes inside bubblewrap; tries the same kind of namespaces. Null when
// bubblewrap could not be started at all.
GSubprocess* startSandboxCheck() {
    const gchar* argv[] = {"bwrap", "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "true", nullptr};
    return g_subprocess_newv(argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                                G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                             nullptr);
}

bool sandboxRuns(GSubprocess* check) {
    if (!check) return false;
    const bool runs = g_subprocess_wait(check, nullptr, nullptr) && g_subprocess_get_successful(check);
    g_object_unref(check);
    return runs;
}

}  // namespace

// What the loading thread hands to the main loop. `owner` is read and cleared on the main thread only.
struct WebViews::Loading {
    WebViews* owner = nullptr;
    std::unique_ptr<WebKitLibrary> library;
    std::string error;
    std::optional<bool> sandboxRuns;  // when the thread checked it
};

WebViews::WebViews(const std::filesystem::path& dataFolder) : dataFolder_(dataFolder) {}

void WebViews::firstFrameShown() {
    firstFrameShown_ = true;
    startLoading();
}

void WebViews::startLoading() {
    if (session_ || loading_ || failed_) return;
    loading_ = std::make_shared<Loading>();
    loading_->owner = this;
    // Loading the libraries takes a good part of a second; on a thread of its own the window goes
    // on drawing (the launch screen's spinner turns) meanwhile. The sandbox check runs beside it,
    // off the start-up; its answer may set WebKit's environment, which is done on the main loop
    // once the thread has ended.
    loader_ = std::thread([loading = loading_, check = !sandboxKnown()] {
        auto* sandbox = check ? startSandboxCheck() : nullptr;
        loading->library = WebKitLibrary::open(loading->error);
        if (check) loading->sandboxRuns = sandboxRuns(sandbox);
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer data) {
                const auto& loading = *static_cast<std::shared_ptr<Loading>*>(data);
                if (loading->owner) loading->owner->libraryLoaded(*loading);
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<Loading>(loading),
            +[](gpointer data) { delete static_cast<std::shared_ptr<Loading>*>(data); });
    });
}

void WebViews::libraryLoaded(Loading& loading) {
    loader_.join();
    loading_.reset();
    if (loading.sandboxRuns && !sandboxKnown()) decideSandbox(*loading.sandboxRuns);
    if (!gLibrary && loading.library) gLibrary = loading.library.release();
    if (!gLibrary) {
        failed_ = true;
        waiting_.clear();
        std::cerr << "quillmoret: web pages cannot be shown: " << loading.error << "\n";
        return;
    }
    const auto data = dataFolder_ / "webdata";
    const auto cache = dataFolder_ / "webcache";
    // The engine aborts on a folder it cannot use: whatever else stands at these names is set aside
    // first, and pages keep nothing on disk if that fails.
    const bool usable = foundation::ensureOwnFolder(data, "the web data folder") &&
                        foundation::ensureOwnFolder(cache, "the web cache folder");
    session_ = usable ? wk().webkit_network_session_new(data.c_str(), cache.c_str())
                      : wk().webkit_network_session_new_ephemeral();
    g_signal_connect(session_, "download-started", G_CALLBACK(onDownloadStarted), &downloads_);
    // Pages that came meanwhile get their engines now (the first of them starts the web process:
    // then no spare is made), and a removal of website data that came before them is done.
    for (auto* mirror : std::exchange(waiting_, {})) attach(*mirror);
    if (auto store = removalWaiting_.lock()) modelChanged(*store, "dataRecords");
    removalWaiting_.reset();
    if (!firstFrameShown_ || !spareWanted_ || spare_ || spareSource_) return;
    spareSource_ = g_idle_add_full(
        G_PRIORITY_LOW,
        +[](gpointer self) {
            static_cast<WebViews*>(self)->spareSource_ = 0;
            static_cast<WebViews*>(self)->makeSpare();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

WebViews::~WebViews() {
    if (loading_) loading_->owner = nullptr;
    if (loader_.joinable()) loader_.join();
    if (spareSource_) g_source_remove(spareSource_);
    if (spareLoadSource_) g_source_remove(spareLoadSource_);
    if (purgeSource_) g_source_remove(purgeSource_);
    if (pressSource_) g_source_remove(pressSource_);
    if (pressed_) g_object_unref(pressed_);
    if (spare_) {
        g_signal_handlers_disconnect_by_data(spare_, this);
        g_signal_handlers_disconnect_by_data(spare_, &downloads_);
        g_object_unref(spare_);
    }
    while (!engines_.empty()) {
        auto engine = std::move(engines_.begin()->second);
        engines_.erase(engines_.begin());
        release(std::move(engine));
    }
    for (auto& engine : std::exchange(parked_, {})) release(std::move(engine));
    for (auto* session : {session_, ephemeral_})
        if (session) g_signal_handlers_disconnect_by_data(session, &downloads_);
    g_clear_object(&session_);
    g_clear_object(&ephemeral_);
}

WebKitNetworkSession* WebViews::ephemeralSession() {
    // Made for the first page that keeps nothing: a session holds a data store of its own with a
    // thread in this process, which most runs never need.
    if (!ephemeral_) {
        ephemeral_ = wk().webkit_network_session_new_ephemeral();
        g_signal_connect(ephemeral_, "download-started", G_CALLBACK(onDownloadStarted), &downloads_);
    }
    return ephemeral_;
}

void WebViews::makeSpare() {
    if (!spareWanted_) return;
    spareWanted_ = false;
    spare_ = newWebView(session_, nullptr, downloads_);
    spareLoadSource_ = g_idle_add_full(
        G_PRIORITY_LOW,
        +[](gpointer self) {
            static_cast<WebViews*>(self)->spareLoadSource_ = 0;
            static_cast<WebViews*>(self)->loadSpare();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void WebViews::loadSpare() {
    g_signal_connect(spare_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_FINISHED) static_cast<WebViews*>(self)->spareLoaded();
                     }),
                     this);
    // A process that died is no reason to hold back the page: the page's load starts a new one.
    g_signal_connect(spare_, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, int, gpointer self) {
                         static_cast<WebViews*>(self)->spareLoaded();
                     }),
                     this);
    // An empty document with no address: it starts the web process and leaves no history entry.
    wk().webkit_web_view_load_html(spare_, "", nullptr);
}

void WebViews::spareLoaded() {
    spareReady_ = true;
    auto* engine = std::exchange(spareTaker_, nullptr);
    if (!engine) return;
    g_signal_handlers_disconnect_by_data(engine->view, this);
    engine->awaitingSpare = false;
    follow(*engine);
}

WebKitWebView* WebViews::takeSpare(Engine& engine) {
    // A page before the spare was made: no spare any more, the page starts the web process.
    spareWanted_ = false;
    if (spareSource_) g_source_remove(std::exchange(spareSource_, 0u));
    if (!spare_) return nullptr;
    auto* view = std::exchange(spare_, nullptr);
    // Taken before its empty page was asked for: the view is as new, and the page's load starts
    // the process.
    if (spareLoadSource_) {
        g_source_remove(std::exchange(spareLoadSource_, 0u));
        return view;
    }
    if (spareReady_) {
        g_signal_handlers_disconnect_by_data(view, this);
    } else {
        // Its empty page's events would be taken for the model's: the engine follows its model
        // once that page is in (spareLoaded).
        engine.awaitingSpare = true;
        spareTaker_ = &engine;
    }
    return view;
}

void WebViews::refuseDownload(WebKitWebView* view, const std::string& address) {
    // A page may ask again and again: the line is limited, the page's view hears of every one.
    static foundation::LimitedLine lines("Web view: further refused downloads are not reported");
    lines.print(std::cout, "Web view: refused a download of " +
                               foundation::consoleText(address, foundation::kConsoleTextBytes));
    if (!view) return;
    auto engine = std::find_if(engines_.begin(), engines_.end(), [view](const auto& e) { return e.second->view == view; });
    std::shared_ptr<webkit::WKWebView> model;
    if (engine != engines_.end()) {
        model = engine->second->model.lock();
    } else {
        auto parked = std::find_if(parked_.begin(), parked_.end(), [view](const auto& e) { return e->view == view; });
        if (parked != parked_.end()) model = (*parked)->model.lock();
    }
    if (model) model->pageDownloadRefused();
}

void WebViews::prepareSandbox() {
    if (sandboxKnown() || !std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS")) return;
    std::cerr << "quillmoret: WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set; web pages run without "
                 "WebKit's sandbox\n";
    sandboxKnown() = true;
}

WebViews::Engine* WebViews::engineOf(ViewWidget& mirror) const {
    auto it = engines_.find(&mirror);
    return it == engines_.end() ? nullptr : it->second.get();
}

namespace {
// Focuses the page's first or last control in the order Tab goes through them (positive tab
// indexes first, then the document's order), as the engine itself does when Tab enters a page.
std::string focusEndScript(bool last) {
    return std::string("(() => {\n  const last = ") + (last ? "true" : "false") + ";\n" +
           R"js(  const all = [...document.querySelectorAll(
      'a[href], area[href], button, input, select, textarea, iframe, summary, [tabindex], [contenteditable]')]
    .filter((e) => e.tabIndex >= 0 && !e.disabled && !(e.tagName === 'INPUT' && e.type === 'hidden') &&
                   e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden');
  const order = all.filter((e) => e.tabIndex > 0).sort((a, b) => a.tabIndex - b.tabIndex)
    .concat(all.filter((e) => e.tabIndex === 0));
  const target = last ? order[order.length - 1] : order[0];
  if (target) target.focus();
})();
)js";
}
}  // namespace

bool WebViews::focusPage(ViewWidget& mirror, Entry entry) {
    auto* engine = engineOf(mirror);
    if (!engine || !engine->view) return false;
    auto* widget = GTK_WIDGET(engine->view);
    gtk_widget_set_focusable(widget, TRUE);
    // The mirrors take no focus themselves and keep it from what they hold (the window's
    // controllers take the keys for them): the way down to the page lets it through.
    letFocusThrough(gtk_widget_get_parent(widget));
    // Until the page's document has listed its controls (or while its widget cannot take the
    // focus), the window's focus waits nowhere: not on what had it, which the model's focus has
    // left, nor on the page as a whole. The page takes it once they are listed (onListed).
    if (!engine->nodes->listed()) {
        if (auto* root = gtk_widget_get_root(widget)) gtk_root_set_focus(root, nullptr);
        return true;
    }
    // The page keeps the control it had focused, if any; the next Tab goes on from there. The focus
    // rests on that control's node, where the page listed one.
    if (entry != Entry::keep && !engine->nodes->holdFocus()) engine->nodes->enter(entry == Entry::last);
    const bool taken = engine->nodes->holdFocus() || engine->nodes->takeFocus();
    if (!taken) {
        if (auto* root = gtk_widget_get_root(widget)) gtk_root_set_focus(root, nullptr);
        return true;
    }
    engine->nodes->followPageFocus();
    // Entered by Tab or Shift+Tab, the focus lands on a control (Return acts on it at once), never
    // on the page as a whole: as many stops as the page has controls.
    if (entry != Entry::keep) {
        const auto script = focusEndScript(entry == Entry::last);
        wk().webkit_web_view_evaluate_javascript(engine->view, script.c_str(), -1, kBridgeWorld, nullptr, nullptr,
                                                 nullptr, nullptr);
    }
    return true;
}

bool WebViews::enginesWithin(const Gtk::Widget& holder) const {
    return std::any_of(engines_.begin(), engines_.end(), [&](const auto& entry) {
        return entry.first == &holder || entry.first->is_ancestor(const_cast<Gtk::Widget&>(holder));
    });
}

std::shared_ptr<uikit::UIView> WebViews::pageWhere(const std::function<bool(GtkWidget* page)>& matches) const {
    for (const auto& [mirror, engine] : engines_) {
        if (!engine->view || !matches(GTK_WIDGET(engine->view))) continue;
        if (auto model = engine->model.lock()) return model;
        if (auto plain = engine->plain.lock()) return plain;
    }
    return nullptr;
}

std::shared_ptr<uikit::UIView> WebViews::focusedPage() const {
    // Only the engine's own widget or the node of the page's focused control: one of the engine's
    // helper widgets that took the focus is not the page.
    for (const auto& [mirror, engine] : engines_) {
        if (!engine->view || !engine->nodes->holdFocus()) continue;
        if (auto model = engine->model.lock()) return model;
        if (auto plain = engine->plain.lock()) return plain;
    }
    return nullptr;
}

void WebViews::backFromFocusedControl() {
    // A click on a control leaves the engine's starting point for Tab inside the control, on the
    // text pressed, and the control before that text is the control itself: Shift+Tab would stay
    // on it. Focused anew, the control is the starting point. (A field's starting point is the
    // field itself already, and focusing one again may select its text: fields are left alone.)
    static constexpr const char* kScript = R"js((() => {
  const e = document.activeElement;
  if (!e || e === document.body || e.isContentEditable || /^(INPUT|TEXTAREA|SELECT|IFRAME)$/.test(e.tagName)) return;
  e.blur();
  e.focus({preventScroll: true});
})();
)js";
    for (const auto& [mirror, engine] : engines_) {
        if (engine->view && engine->nodes->holdFocus())
            wk().webkit_web_view_evaluate_javascript(engine->view, kScript, -1, kBridgeWorld, nullptr, nullptr, nullptr,
                                                     nullptr);
    }
}

std::shared_ptr<uikit::UIView> WebViews::pageHolding(GtkWidget* widget) const {
    return pageWhere([widget](GtkWidget* page) { return widget == page || gtk_widget_is_ancestor(widget, page); });
}

void WebViews::attach(ViewWidget& mirror) {
    if (engineOf(mirror)) return;
    auto view = mirror.view();
    auto plain = std::dynamic_pointer_cast<webkit::UIWebView>(view);
    auto model = std::dynamic_pointer_cast<webkit::WKWebView>(view);
    if (!plain && !model) return;
    if (!session_) {
        // Until WebKit's libraries are in, the mirror shows its own background.
        if (!failed_ && std::find(waiting_.begin(), waiting_.end(), &mirror) == waiting_.end()) waiting_.push_back(&mirror);
        startLoading();
        return;
    }
    if (auto engine = model ? unpark(*model) : nullptr) {
        // The page goes on where it was; what its view asked of it meanwhile is sent now.
        gtk_widget_set_parent(GTK_WIDGET(engine->view), GTK_WIDGET(mirror.gobj()));
        auto* raw = engine.get();
        engines_[&mirror] = std::move(engine);
        if (!raw->awaitingSpare) syncModel(*raw);
        return;
    }
    auto engine = std::make_unique<Engine>();
    engine->owner = this;
    auto* settings = wk().webkit_settings_new();
    // A plain view shows a document it was handed, not an app: none of the document's own scripts
    // run (its script elements, handler attributes and javascript: addresses are stripped as it is
    // parsed), while our listing script, in its own world, still tells a screen reader what it shows.
    wk().webkit_settings_set_enable_javascript(settings, TRUE);
    if (plain) wk().webkit_settings_set_enable_javascript_markup(settings, FALSE);
    auto* session = session_;
    if (model && model->configuration().websiteDataStore && !model->configuration().websiteDataStore->isPersistent())
        session = ephemeralSession();
    engine->view = model && session == session_ ? takeSpare(*engine) : nullptr;
    if (engine->view) {
        wk().webkit_web_view_set_settings(engine->view, settings);
    } else {
        engine->view = newWebView(session, settings, downloads_);
    }
    g_object_unref(settings);
    engine->nodes = std::make_unique<PageNodes>(
        GTK_WIDGET(engine->view), [this, raw = engine.get()](int index) { pressListed(*raw, index); },
        [raw = engine.get()] {
            // Only where the page's own focus is on nothing: a control the page focused but did
            // not list (scrolled away) keeps it.
            const auto script = "if (!document.activeElement || document.activeElement === document.body) " +
                                focusEndScript(false);
            wk().webkit_web_view_evaluate_javascript(raw->view, script.c_str(), -1, kBridgeWorld, nullptr, nullptr,
                                                     nullptr, nullptr);
        });
    gtk_widget_set_parent(GTK_WIDGET(engine->view), GTK_WIDGET(mirror.gobj()));
    auto* raw = engine.get();
    engines_[&mirror] = std::move(engine);
    if (plain) {
        raw->plain = plain;
        if (listPage(*raw)) installBridgeScripts(wk().webkit_web_view_get_user_content_manager(raw->view), {});
        loadPlain(*raw);
        return;
    }
    raw->model = model;
    raw->reloadsSent = model->reloadCount();
    if (!raw->awaitingSpare) follow(*raw);
}

void WebViews::follow(Engine& engine) {
    g_signal_connect(engine.view, "decide-policy", G_CALLBACK(onDecidePolicy), &engine);
    g_signal_connect(engine.view, "load-changed", G_CALLBACK(onLoadChanged), &engine);
    g_signal_connect(engine.view, "load-failed", G_CALLBACK(onLoadFailed), &engine);
    g_signal_connect(engine.view, "create", G_CALLBACK(onCreate), &engine);
    syncModel(engine);
}

void WebViews::syncModel(Engine& engine) {
    syncHandlers(engine);
    syncRequests(engine);
    syncScripts(engine);
}

void WebViews::loadPlain(Engine& engine) {
    auto plain = engine.plain.lock();
    if (!plain || !plain->html()) return;
    const auto base = plain->baseURL() ? plain->baseURL()->absoluteString() : std::string();
    engine.nodes->awaitDocument();
    wk().webkit_web_view_load_html(engine.view, plain->html()->c_str(), base.empty() ? nullptr : base.c_str());
}

bool WebViews::listPage(Engine& engine) {
    if (engine.pageTree) return false;
    auto* manager = wk().webkit_web_view_get_user_content_manager(engine.view);
    engine.pageTree = wk().webkit_user_content_manager_register_script_message_handler(manager, kPageTreeHandler, kBridgeWorld);
    if (!engine.pageTree) return false;
    const std::string signal = std::string("script-message-received::") + kPageTreeHandler;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(onPageTree), &engine);
    return true;
}

void WebViews::syncHandlers(Engine& engine) {
    auto model = engine.model.lock();
    if (!model) return;
    auto* manager = wk().webkit_web_view_get_user_content_manager(engine.view);
    const auto names = model->configuration().userContentController->handlerNames();
    const std::set<std::string> wanted(names.begin(), names.end());
    bool changed = listPage(engine);
    for (auto it = engine.handlers.begin(); it != engine.handlers.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        g_signal_handlers_disconnect_by_data(manager, it->second.get());
        wk().webkit_user_content_manager_unregister_script_message_handler(manager, it->first.c_str(), kBridgeWorld);
        it = engine.handlers.erase(it);
        changed = true;
    }
    for (const auto& name : wanted) {
        if (engine.handlers.count(name)) continue;
        if (!wk().webkit_user_content_manager_register_script_message_handler(manager, name.c_str(), kBridgeWorld)) continue;
        auto handler = std::make_unique<Engine::Handler>(Engine::Handler{&engine, name});
        const std::string signal = "script-message-received::" + name;
        g_signal_connect(manager, signal.c_str(), G_CALLBACK(onScriptMessage), handler.get());
        engine.handlers[name] = std::move(handler);
        changed = true;
    }
    // The page's side follows from the next document on; a removed name finds no handler before.
    if (!changed) return;
    std::set<std::string> registered;
    for (const auto& [name, handler] : engine.handlers) registered.insert(name);
    installBridgeScripts(manager, registered);
}

void WebViews::syncRequests(Engine& engine) {
    auto model = engine.model.lock();
    if (!model) return;
    const auto& requests = model->loadedRequests();
    if (requests.size() > engine.loadsSent) {
        engine.loadsSent = requests.size();
        const auto& request = requests.back();
        auto* engineRequest = wk().webkit_uri_request_new(request.url.absoluteString().c_str());
        if (auto* headers = wk().webkit_uri_request_get_http_headers(engineRequest)) {
            for (const auto& [name, value] : request.allHTTPHeaderFields())
                wk().soup_message_headers_replace(headers, name.c_str(), value.c_str());
        }
        engine.ownNavigation = request.url.absoluteString();
        engine.nodes->awaitDocument();
        wk().webkit_web_view_load_request(engine.view, engineRequest);
        g_object_unref(engineRequest);
    }
    if (model->reloadCount() > engine.reloadsSent) {
        engine.reloadsSent = model->reloadCount();
        if (const char* uri = wk().webkit_web_view_get_uri(engine.view)) engine.ownNavigation = uri;
        engine.nodes->awaitDocument();
        wk().webkit_web_view_reload(engine.view);
    }
}

void WebViews::syncScripts(Engine& engine) {
    auto model = engine.model.lock();
    if (!model) return;
    const auto& scripts = model->evaluatedScripts();
    for (; engine.scriptsSent < scripts.size(); ++engine.scriptsSent) {
        const auto& script = scripts[engine.scriptsSent];
        wk().webkit_web_view_evaluate_javascript(engine.view, script.c_str(), -1, nullptr, nullptr, nullptr, onEvaluated,
                                            new std::weak_ptr<webkit::WKWebView>(model));
    }
}

void WebViews::changed(std::string_view property, ViewWidget& mirror) {
    auto* engine = engineOf(mirror);
    if (!engine) return;
    if (!engine->model.expired()) {
        if (engine->awaitingSpare) return;  // all of it is sent once the spare's page is in
        if (property == "request" || property == "reload") syncRequests(*engine);
        else if (property == "evaluations") syncScripts(*engine);
        return;
    }
    if (property == "html") loadPlain(*engine);
}

bool WebViews::modelChanged(const uikit::ModelObject& object, std::string_view property) {
    if (!parked_.empty()) purgeParked();
    if (!session_) {
        // No engine yet: each page is sent its handlers when it gets one; a removal of website data
        // is done once the engine's sessions exist.
        const auto* store = dynamic_cast<const webkit::WKWebsiteDataStore*>(&object);
        if (store && property == "dataRecords" && store->isPersistent())
            removalWaiting_ = store->sharedAs<webkit::WKWebsiteDataStore>();
        return store || dynamic_cast<const webkit::WKUserContentController*>(&object);
    }
    if (dynamic_cast<const webkit::WKUserContentController*>(&object)) {
        for (auto& [mirror, engine] : engines_) syncHandlers(*engine);
        for (auto& engine : parked_) syncHandlers(*engine);
        return true;
    }
    if (const auto* store = dynamic_cast<const webkit::WKWebsiteDataStore*>(&object)) {
        if (property == "dataRecords" && store->isPersistent() && store->removalCount() > removalsSeen_) {
            removalsSeen_ = store->removalCount();
            auto* manager = wk().webkit_network_session_get_website_data_manager(session_);
            wk().webkit_website_data_manager_clear(manager, engineTypes(store->lastRemovedTypes()), 0, nullptr, nullptr,
                                              nullptr);
        }
        return true;
    }
    return false;
}

void WebViews::detach(ViewWidget& mirror) {
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), &mirror), waiting_.end());
    auto it = engines_.find(&mirror);
    if (it == engines_.end()) return;
    auto engine = std::move(it->second);
    engines_.erase(it);
    // A script-running page whose view only left the window (its screen covered by a full-screen
    // one) keeps its engine, as the view keeps its page: when the view comes back, the page is as
    // it was, not loaded again. The engine goes once the view itself is gone.
    if (!engine->model.expired()) {
        gtk_widget_unparent(GTK_WIDGET(engine->view));
        parked_.push_back(std::move(engine));
        schedulePurge();
        return;
    }
    release(std::move(engine));
}

void WebViews::schedulePurge() {
    // The model says nothing when a view goes: while pages are kept, look once a second (the
    // engine of a view that is gone must not go on running its page for long).
    if (purgeSource_) return;
    purgeSource_ = g_timeout_add_seconds_full(
        G_PRIORITY_LOW, 1,
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<WebViews*>(data);
            self->purgeParked();
            if (!self->parked_.empty()) return G_SOURCE_CONTINUE;
            self->purgeSource_ = 0;
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void WebViews::purgeParked() {
    for (auto it = parked_.begin(); it != parked_.end();) {
        if (!(*it)->model.expired()) {
            ++it;
            continue;
        }
        auto engine = std::move(*it);
        it = parked_.erase(it);
        release(std::move(engine));
    }
}

std::unique_ptr<WebViews::Engine> WebViews::unpark(const uikit::UIView& view) {
    purgeParked();
    for (auto it = parked_.begin(); it != parked_.end(); ++it) {
        if ((*it)->model.lock().get() != &view) continue;
        auto engine = std::move(*it);
        parked_.erase(it);
        return engine;
    }
    return nullptr;
}

void WebViews::showPageTree(Engine& engine, const std::string& document, const std::vector<PageItem>& parts) {
    if (!engine.nodes) return;
    engine.nodes->show(document, parts);
    if (listed_) listed_();
}

void WebViews::documentKept(Engine& engine) {
    if (!engine.nodes) return;
    engine.nodes->documentKept();
    if (listed_) listed_();
}

bool WebViews::wholePageMisfocused(GtkWidget* widget) const {
    for (const auto& [mirror, engine] : engines_) {
        if (engine->view && GTK_WIDGET(engine->view) == widget)
            return !engine->nodes->listed() || engine->nodes->listsControl() || engine->nodes->listsNothing();
    }
    return false;
}

bool WebViews::pressPage(ViewWidget& mirror, double x, double y) {
    auto* engine = engineOf(mirror);
    if (!engine || !engine->view || !engine->nodes->listed() || !engine->nodes->listsControl()) return false;
    if (!engine->nodes->pressAt({x, y}) && !engine->nodes->holdFocus() && !engine->nodes->takeFocus()) return false;
    // The engine takes the focus for the page as a whole as it handles the press and again the
    // release: it is kept from doing so until the release has gone through the window (the focus
    // is on the control's node, which the page's own focus then follows).
    if (pressSource_) g_source_remove(std::exchange(pressSource_, 0u));
    if (pressed_) {
        gtk_widget_set_can_focus(pressed_, TRUE);
        g_object_unref(pressed_);
    }
    pressed_ = GTK_WIDGET(g_object_ref(engine->view));
    gtk_widget_set_can_focus(pressed_, FALSE);
    return true;
}

void WebViews::pressReleased() {
    if (!pressed_ || pressSource_) return;
    pressSource_ = g_idle_add_full(
        G_PRIORITY_HIGH,
        +[](gpointer data) {
            auto* self = static_cast<WebViews*>(data);
            self->pressSource_ = 0;
            if (auto* page = std::exchange(self->pressed_, nullptr)) {
                gtk_widget_set_can_focus(page, TRUE);
                g_object_unref(page);
            }
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void WebViews::pressListed(Engine& engine, int index) {
    const auto script = std::string(kPagePress) + "(" + std::to_string(index) + ");";
    wk().webkit_web_view_evaluate_javascript(engine.view, script.c_str(), -1, kBridgeWorld, nullptr, nullptr, nullptr,
                                             nullptr);
}

void WebViews::release(std::unique_ptr<Engine> engine) {
    if (spareTaker_ == engine.get()) {
        spareTaker_ = nullptr;
        g_signal_handlers_disconnect_by_data(engine->view, this);
    }
    g_signal_handlers_disconnect_by_data(engine->view, engine.get());
    g_signal_handlers_disconnect_by_data(engine->view, &downloads_);
    auto* manager = wk().webkit_web_view_get_user_content_manager(engine->view);
    for (auto& [name, handler] : engine->handlers) g_signal_handlers_disconnect_by_data(manager, handler.get());
    g_signal_handlers_disconnect_by_data(manager, engine.get());
    engine->nodes.reset();
    if (gtk_widget_get_parent(GTK_WIDGET(engine->view))) gtk_widget_unparent(GTK_WIDGET(engine->view));
    g_object_unref(engine->view);
}

}  // namespace gtkpresenter
