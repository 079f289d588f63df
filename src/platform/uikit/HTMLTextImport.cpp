#include "platform/uikit/HTMLTextImport.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace uikit {
namespace {

// A CSS point is 1/72 inch and a CSS pixel 1/96 inch; one screen point is one CSS pixel.
constexpr double kPointsPerCSSPoint = 4.0 / 3.0;
constexpr double kDefaultFontSize = 12;
constexpr double kRegularWeight = 400;
constexpr double kBoldWeight = 700;
constexpr double kItalicObliqueness = 0.2;

// Elements whose content never reaches the text, read or not: active content, resources, forms,
// the head and every style sheet.
const std::set<std::string> kDroppedElements = {
    "applet",   "area",     "audio",    "base",  "button",  "canvas", "embed",  "form",   "frame",
    "frameset", "head",     "iframe",   "img",   "input",   "link",   "map",    "math",   "meta",
    "noscript", "object",   "option",   "param", "picture", "script", "select", "source", "style",
    "svg",      "template", "textarea", "title", "track",   "video",
};

// Elements that stand on lines of their own.
const std::set<std::string> kBlockElements = {
    "address", "article", "aside", "blockquote", "dd",      "div",   "dl",     "dt", "figure", "footer",
    "h1",      "h2",      "h3",    "h4",         "h5",      "h6",    "header", "hr", "li",     "main",
    "nav",     "ol",      "p",     "pre",        "section", "table", "tr",     "ul",
};

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(std::string_view text) {
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    auto end = std::find_if_not(text.rbegin(), std::string_view::reverse_iterator(begin), isSpace).base();
    return std::string(begin, end);
}

std::optional<double> number(std::string_view text) {
    double value = 0;
    const auto* first = text.data();
    const auto* last = text.data() + text.size();
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The computed text style of an element.
struct TextStyle {
    std::string family = UIFont::kSystemFontName;
    double size = kDefaultFontSize;
    double weight = kRegularWeight;  // CSS scale, 1 to 1000
    UIColor color = UIColor::black();
    bool italic = false;
    bool underline = false;

    NSAttributes attributes() const {
        NSAttributes result{{NSFontAttributeName, UIFont(family, size, platformWeight())},
                            {NSForegroundColorAttributeName, color}};
        if (italic) result[NSObliquenessAttributeName] = kItalicObliqueness;
        if (underline) result[NSUnderlineStyleAttributeName] = 1.0;
        return result;
    }

    // The platform's named weight nearest to the CSS weight.
    double platformWeight() const {
        static constexpr std::array<double, 9> kWeights{
            UIFont::Weight::ultraLight, UIFont::Weight::thin,   UIFont::Weight::light,
            UIFont::Weight::regular,    UIFont::Weight::medium, UIFont::Weight::semibold,
            UIFont::Weight::bold,       UIFont::Weight::heavy,  UIFont::Weight::black,
        };
        const long step = std::lround(weight / 100.0);
        return kWeights[static_cast<std::size_t>(std::clamp(step, 1L, 9L) - 1)];
    }
};

// What a style sheet's rules for one element name leave in effect: per property, the last
// declaration that takes effect (one whose value the import reads), resolved once when the sheet is
// read. Applying it gives what applying every declaration in sheet order would, in time that does
// not grow with the sheet: each property sets a field of its own, so only its last effective
// declaration counts.
struct StyleRules {
    // A font size in screen points, or (relative) a factor of the parent's size.
    struct Size {
        bool relative = false;
        double value = 0;
    };
    std::optional<Size> size;
    std::optional<UIColor> color;
    std::optional<double> weight;
    std::shared_ptr<const std::string> family;  // shared: many selectors may name one rule
    std::optional<bool> italic;
    std::optional<bool> underline;

    // Declarations that come later in the sheet override these.
    void override(const StyleRules& later) {
        if (later.size) size = later.size;
        if (later.color) color = later.color;
        if (later.weight) weight = later.weight;
        if (later.family) family = later.family;
        if (later.italic) italic = later.italic;
        if (later.underline) underline = later.underline;
    }

    // `parent` is the style the element inherits (for relative sizes).
    void apply(TextStyle& style, const TextStyle& parent) const {
        if (size) style.size = size->relative ? size->value * parent.size : size->value;
        if (color) style.color = *color;
        if (weight) style.weight = *weight;
        if (family) style.family = *family;
        if (italic) style.italic = *italic;
        if (underline) style.underline = *underline;
    }
};

// The rules of one style sheet that the import understands: element-name selectors with their
// declarations, in sheet order.
class StyleSheet {
  public:
    explicit StyleSheet(std::string_view css) {
        if (css.size() > HTMLTextImport::kMaxStyleSheetBytes) {
            // The rules that end within the bound; a rule cut in two would read as another.
            const auto lastEnd = css.substr(0, HTMLTextImport::kMaxStyleSheetBytes).rfind('}');
            css = css.substr(0, lastEnd == std::string_view::npos ? 0 : lastEnd + 1);
        }
        const std::string text = withoutComments(css);
        std::size_t position = 0;
        while (position < text.size()) {
            const auto open = text.find('{', position);
            if (open == std::string::npos) break;
            const auto close = text.find('}', open);
            const std::string selectors = text.substr(position, open - position);
            const std::string block =
                text.substr(open + 1, (close == std::string::npos ? text.size() : close) - open - 1);
            addRule(selectors, block);
            if (close == std::string::npos) break;
            position = close + 1;
        }
    }

    // Applies what the sheet's rules for element `name` leave in effect to `style`; `parent` is the
    // style it inherits (for relative sizes).
    void apply(const std::string& name, TextStyle& style, const TextStyle& parent) const {
        const auto it = rules_.find(name);
        if (it != rules_.end()) it->second.apply(style, parent);
    }

  private:
    static std::string withoutComments(std::string_view css) {
        std::string result;
        std::size_t position = 0;
        while (position < css.size()) {
            const auto start = css.find("/*", position);
            if (start == std::string_view::npos) {
                result.append(css.substr(position));
                break;
            }
            result.append(css.substr(position, start - position));
            const auto end = css.find("*/", start + 2);
            if (end == std::string_view::npos) break;
            position = end + 2;
        }
        return result;
    }

    void addRule(const std::string& selectors, const std::string& block) {
        StyleRules rules;
        std::size_t position = 0;
        while (position <= block.size()) {
            auto end = block.find(';', position);
            if (end == std::string::npos) end = block.size();
            const std::string item = block.substr(position, end - position);
            if (const auto colon = item.find(':'); colon != std::string::npos) {
                std::string value = trimmed(item.substr(colon + 1));
                if (const auto important = lowercase(value).find("!important");
                    important != std::string::npos)
                    value = trimmed(value.substr(0, important));
                resolve(lowercase(trimmed(item.substr(0, colon))), value, rules);
            }
            position = end + 1;
        }
        std::size_t start = 0;
        while (start <= selectors.size()) {
            auto end = selectors.find(',', start);
            if (end == std::string::npos) end = selectors.size();
            const std::string selector = lowercase(trimmed(selectors.substr(start, end - start)));
            const bool simple =
                !selector.empty() && std::all_of(selector.begin(), selector.end(),
                                                 [](unsigned char c) { return std::isalnum(c) != 0; });
            if (simple) rules_[selector].override(rules);
            start = end + 1;
        }
    }

    static std::optional<UIColor> color(const std::string& value) {
        if (value.size() != 4 && value.size() != 7) return std::nullopt;
        if (value[0] != '#') return std::nullopt;
        std::string hex = value.substr(1);
        if (!std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
            return std::nullopt;
        if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
        const auto channel = [&](std::size_t index) {
            return std::stoi(hex.substr(index * 2, 2), nullptr, 16) / 255.0;
        };
        return UIColor(channel(0), channel(1), channel(2), 1.0);
    }

    // A size in points (pt, px or a bare number), or a factor of the parent's size (em, %).
    static std::optional<StyleRules::Size> fontSize(const std::string& value) {
        const std::string lower = lowercase(value);
        const auto withUnit = [&](std::string_view unit) -> std::optional<double> {
            if (lower.size() <= unit.size() ||
                lower.compare(lower.size() - unit.size(), unit.size(), unit) != 0)
                return std::nullopt;
            return number(std::string_view(lower).substr(0, lower.size() - unit.size()));
        };
        std::optional<StyleRules::Size> size;
        if (auto points = withUnit("pt")) {
            size = StyleRules::Size{false, *points * kPointsPerCSSPoint};
        } else if (auto pixels = withUnit("px")) {
            size = StyleRules::Size{false, *pixels};
        } else if (auto ems = withUnit("em")) {
            size = StyleRules::Size{true, *ems};
        } else if (auto percent = withUnit("%")) {
            size = StyleRules::Size{true, *percent / 100.0};
        } else if (auto bare = number(lower)) {
            size = StyleRules::Size{false, *bare};
        }
        if (!size || size->value <= 0) return std::nullopt;
        return size;
    }

    // Records one declaration in `rules` when it takes effect; one that does not (an unknown
    // property, a value the import cannot read) leaves what came before it.
    static void resolve(const std::string& property, const std::string& declared, StyleRules& rules) {
        const std::string value = lowercase(declared);
        if (property == "font-size") {
            if (auto size = fontSize(declared)) rules.size = size;
        } else if (property == "color") {
            if (auto parsed = color(value)) rules.color = parsed;
        } else if (property == "font-weight") {
            if (value == "normal") {
                rules.weight = kRegularWeight;
            } else if (value == "bold") {
                rules.weight = kBoldWeight;
            } else if (auto weight = number(value); weight && *weight >= 1 && *weight <= 1000) {
                rules.weight = *weight;
            }
        } else if (property == "font-family") {
            std::string family = trimmed(declared.substr(0, declared.find(',')));
            if (family.size() >= 2 && (family.front() == '\'' || family.front() == '"') &&
                family.back() == family.front())
                family = family.substr(1, family.size() - 2);
            if (family == "-apple-system" || family == "system-ui") family = UIFont::kSystemFontName;
            if (!family.empty()) rules.family = std::make_shared<const std::string>(std::move(family));
        } else if (property == "font-style") {
            rules.italic = value == "italic" || value == "oblique";
        } else if (property == "text-decoration" || property == "text-decoration-line") {
            if (value.find("underline") != std::string::npos) {
                rules.underline = true;
            } else if (value == "none") {
                rules.underline = false;
            }
        }
    }

    std::map<std::string, StyleRules> rules_;
};

std::string elementName(const xmlNode* node) {
    return node->name ? lowercase(reinterpret_cast<const char*>(node->name)) : std::string();
}

const xmlNode* firstStyleElement(const xmlNode* node) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (elementName(node) == "style") return node;
        if (const auto* found = firstStyleElement(node->children)) return found;
    }
    return nullptr;
}

std::string textContent(const xmlNode* node) {
    std::unique_ptr<xmlChar, decltype(xmlFree)> content(xmlNodeGetContent(node), xmlFree);
    return content ? reinterpret_cast<const char*>(content.get()) : "";
}

// Walks the parsed tree and writes the kept text with its attributes.
class Renderer {
  public:
    explicit Renderer(const StyleSheet& sheet) : sheet_(sheet) {}

    void render(const xmlNode* node, const TextStyle& inherited) {
        for (; node; node = node->next) {
            if (node->type == XML_TEXT_NODE) {
                text(reinterpret_cast<const char*>(node->content ? node->content : BAD_CAST ""), inherited);
            } else if (node->type == XML_ELEMENT_NODE) {
                element(node, inherited);
            }
        }
    }

    NSAttributedString finish() {
        // Trailing white space and line ends carry nothing.
        const std::string& text = result_.string();
        std::size_t trailing = 0;
        while (trailing < text.size() &&
               (text[text.size() - 1 - trailing] == ' ' || text[text.size() - 1 - trailing] == '\n'))
            ++trailing;
        if (trailing > 0) result_.replaceCharacters({result_.length() - trailing, trailing}, std::string());
        return std::move(result_);
    }

  private:
    struct ListState {
        bool ordered = false;
        int next = 1;
    };

    void element(const xmlNode* node, const TextStyle& inherited) {
        const std::string name = elementName(node);
        if (kDroppedElements.count(name)) return;

        TextStyle style = inherited;
        if (name == "b" || name == "strong") style.weight = kBoldWeight;
        if (name == "i" || name == "em") style.italic = true;
        if (name == "u") style.underline = true;
        sheet_.apply(name, style, inherited);

        if (name == "br") {
            append("\n", style);
            return;
        }
        const bool block = kBlockElements.count(name) > 0;
        if (block) breakLine(style);
        if (name == "ul" || name == "ol") lists_.push_back({name == "ol", 1});
        if (name == "li") {
            std::string marker = "\u2022\t";
            if (!lists_.empty() && lists_.back().ordered)
                marker = std::to_string(lists_.back().next++) + ".\t";
            append(marker, style);
        }
        render(node->children, style);
        if (name == "ul" || name == "ol") lists_.pop_back();
        if (block) breakLine(style);
    }

    // HTML's white-space rule: each run of spaces, tabs and line ends is one space, and none starts
    // a line or follows another space.
    void text(const std::string& raw, const TextStyle& style) {
        std::string collapsed;
        collapsed.reserve(raw.size());
        char last = lastCharacter();
        for (const char c : raw) {
            const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
            if (space) {
                if (last == ' ' || last == '\n' || last == '\0') continue;
                collapsed.push_back(' ');
                last = ' ';
            } else {
                collapsed.push_back(c);
                last = c;
            }
        }
        append(collapsed, style);
    }

    void breakLine(const TextStyle& style) {
        const char last = lastCharacter();
        if (last == '\0' || last == '\n') return;
        if (last == ' ') result_.replaceCharacters({result_.length() - 1, 1}, std::string());
        append("\n", style);
    }

    void append(const std::string& text, const TextStyle& style) {
        if (text.empty()) return;
        result_.append(NSAttributedString(text, style.attributes()));
    }

    char lastCharacter() const {
        const std::string& text = result_.string();
        return text.empty() ? '\0' : text.back();
    }

    const StyleSheet& sheet_;
    NSAttributedString result_;
    std::vector<ListState> lists_;
};

}  // namespace

NSAttributedString HTMLTextImport::attributedString(std::string_view document) {
    static std::once_flag initialized;
    std::call_once(initialized, [] { xmlInitParser(); });

    // No network, no error text on the console: a description is read as it comes, never fetched.
    // Never XML_PARSE_HUGE: the parser's depth limit (256) also bounds the recursive walks below.
    const int options = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER;
    if (document.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw Error("the HTML document is too large");
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        htmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, "UTF-8", options),
        xmlFreeDoc);
    if (!doc) throw Error("the HTML document could not be read");
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root) throw Error("the HTML document has no content");

    const xmlNode* styleElement = firstStyleElement(root);
    const StyleSheet sheet(styleElement ? textContent(styleElement) : std::string());
    Renderer renderer(sheet);
    renderer.render(root, TextStyle{});
    return renderer.finish();
}

}  // namespace uikit
