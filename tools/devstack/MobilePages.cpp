/*
 * Builds complete HTML pages as strings: one head with the style and the bridge function is put
 * before a body that depends on the page asked for. The person's details are read from the token's
 * claims and pass through one of two escapers, chosen by where the text lands: HTML escaping for
 * markup, JSON escaping for the script block. The buttons then send their events to the app
 * through the head's post(), while a script at the end of the body takes messages the other way.
 * Nothing is kept on the C++ side between calls.
 */
#include "MobilePages.h"

#include "JsonText.h"

namespace devstack {

namespace {

// Works in one pass over the input, so the "&" of an entity it has just written is not escaped
// again: "A&B <x>" becomes "A&amp;B &lt;x&gt;". Both quote characters are covered too, so the
// result also fits inside a quoted attribute. The bytes of multi-byte UTF-8 characters match no
// case and pass unchanged.
std::string escapeHtml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// JSON that can sit inside a <script> element: no "</script>" can end it early.
std::string scriptJson(const nlohmann::json& value) {
    std::string out;
    for (char c : value.dump()) {
        if (c == '<') out += "\\u003c";
        else if (c == '>') out += "\\u003e";
        else if (c == '&') out += "\\u0026";
        else out.push_back(c);
    }
    return out;
}

// post() is defined in the head so that both the buttons and the sign-in page's timer can call it.
// In a browser without the app's bridge it only logs the event.
constexpr const char* kHead = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quillmoret</title>
<style>
body { font-family: sans-serif; margin: 0; padding: 16px; background: #f4f6f8; color: #1d2a35; }
h1 { font-size: 1.4em; margin: 0 0 12px; }
.card { background: #fff; border-radius: 10px; padding: 14px; margin: 0 0 12px; box-shadow: 0 1px 3px rgba(0,0,0,.12); }
button { display: block; width: 100%; margin: 6px 0; padding: 10px; font-size: 1em; border: 0; border-radius: 8px;
         background: #1f6feb; color: #fff; }
button.secondary { background: #57606a; }
#messages { font-size: .9em; color: #57606a; }
</style>
<script>
function post(body) {
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (handlers && handlers.buttonClicked) handlers.buttonClicked.postMessage(body);
  else console.log("no app bridge: " + JSON.stringify(body));
}
</script>
</head>
)";

}  // namespace

std::string MobilePages::unauthorized() {
    return std::string(kHead) + R"(<body>
<div class="card"><h1>Signing you in…</h1><p>This page needs your sign-in. Asking the app to authorise again.</p></div>
<script>
// Ask once, after a pause, so a token the app cannot renew does not make it reload without end.
setTimeout(function () { post({ event: "AUTH" }); }, 1500);
</script>
</body></html>
)";
}

std::string MobilePages::page(const std::string& name, const nlohmann::json& claims, const std::string& companyName,
                              long cardsUpdate) {
    const auto given = textOf(claims, "given_name");
    const auto family = textOf(claims, "family_name");
    const auto email = textOf(claims, "email");
    // A missing, empty or non-text email becomes JSON null, so the chat button sends null and not
    // an empty text.
    nlohmann::json person = {{"email", email.empty() ? nlohmann::json() : nlohmann::json(email)}};
    std::string body = "<body>\n<h1 id=\"greeting\">Hello, " + escapeHtml(given) + "!</h1>\n";
    // Any name but "feed" gets the profile; known() is what tells the two real names from others.
    if (name == "feed") {
        body += "<div class=\"card\" id=\"cards\"><b>Your cards · update " + std::to_string(cardsUpdate) +
                R"(</b><p id="cards-state">Budget check-up · Emergency fund · Talk to your Financial Assistant</p></div>
<div class="card">
<button id="call" onclick='post({event: "CALL", data: {number: "8005550123"}})'>Call your Financial Assistant</button>
<button id="chat" onclick='post({event: "CHAT", data: {email: PERSON.email}})'>Chat with your Financial Assistant</button>
<button id="external" onclick='post({event: "EXTERNAL_LINK", data: {url: "https://example.com/saving-tips"}})'>Saving tips (outside page)</button>
<button id="hide-nav" class="secondary" onclick='post({event: "HIDE_NAV"})'>Full screen</button>
<button id="show-nav" class="secondary" onclick='post({event: "SHOW_NAV"})'>Show navigation</button>
<button id="firebase" class="secondary" onclick='post({event: "FIREBASE", data: {event_name: "feed_card_open", parameters: {card: "budget"}}})'>Open budget card (analytics)</button>
</div>
)";
    } else {
        body += "<div class=\"card\" id=\"profile\"><b>Profile</b><p>" + escapeHtml(given) + " " + escapeHtml(family) +
                "</p><p>" + escapeHtml(textOf(claims, "phone_number")) + "</p><p>" + escapeHtml(email) + "</p><p>" +
                escapeHtml(companyName) + "</p></div>\n" +
                R"(<div class="card"><button id="logout" onclick='post({event: "LOGOUT"})'>Sign out</button></div>
)";
    }
    // This tail ends both pages. It stands after the cards because show(kept()) runs at once and
    // looks up elements that must already exist; the profile has no "cards-state", hence the check
    // before it is set. PERSON is defined only here, which is early enough for the chat button, as
    // its handler reads it on a click. Only the newest five messages are kept.
    body += R"(<div class="card" id="messages">No message from the app yet.</div>
<script>
var PERSON = )" + scriptJson(person) + R"(;
// The app reloads the feed right after it passes a message on (a push asking to refresh the cards
// does both), so what arrived is kept for the rest of the session and shown again on every load.
var KEPT = "quillmoret-devstack-messages";
function kept() {
  try { return JSON.parse(sessionStorage.getItem(KEPT) || "[]"); } catch (e) { return []; }
}
function show(messages) {
  if (messages.length === 0) return;
  var box = document.getElementById("messages");
  box.textContent = "";
  messages.forEach(function (m) {
    var line = document.createElement("div");
    line.className = "message";
    line.textContent = "Message from the app: " + m.name + " at " + m.time;
    box.appendChild(line);
    if (m.name === "refresh-cards") {
      var cards = document.getElementById("cards-state");
      if (cards) cards.textContent = "Cards refreshed at " + m.time;
    }
  });
}
window.app = window.app || {};
window.app.injector = { instance: { publishMessage: function (name) {
  var messages = kept().concat([{ name: String(name), time: new Date().toLocaleTimeString() }]).slice(-5);
  try { sessionStorage.setItem(KEPT, JSON.stringify(messages)); } catch (e) {}
  show(messages);
} } };
show(kept());
</script>
</body></html>
)";
    return kHead + body;
}

}  // namespace devstack
