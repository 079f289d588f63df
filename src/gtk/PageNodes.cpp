#include "gtk/PageNodes.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <type_traits>

#include "gtk/Announcer.h"
#include "gtk/NodeWidgets.h"

namespace gtkpresenter {

namespace {

GtkAccessibleRole roleOf(PageItem::Kind kind) {
    switch (kind) {
        case PageItem::Kind::button: return GTK_ACCESSIBLE_ROLE_BUTTON;
        case PageItem::Kind::link: return GTK_ACCESSIBLE_ROLE_LINK;
        case PageItem::Kind::heading: return GTK_ACCESSIBLE_ROLE_HEADING;
        case PageItem::Kind::field: return GTK_ACCESSIBLE_ROLE_TEXT_BOX;
        case PageItem::Kind::text: break;
    }
    return GTK_ACCESSIBLE_ROLE_LABEL;
}

// Texts and headings are read, not acted on: the focus never rests on them and they have no press.
bool actedOn(PageItem::Kind kind) { return kind != PageItem::Kind::heading && kind != PageItem::Kind::text; }

void onClick(GtkWidget* widget, const char*, GVariant*) {
    if (auto* node = dynamic_cast<PageNode*>(Glib::ObjectBase::_get_current_wrapper(G_OBJECT(widget)))) node->press();
}

// The toolkit lists a widget's class actions in its Action interface, as it lists a button's
// "click": the node's press is one of them.
void classInit(void* klass, void*) { gtk_widget_class_install_action(GTK_WIDGET_CLASS(klass), "click", nullptr, onClick); }

}  // namespace

void PageNode::setUp(Gtk::Widget& node) {
    // The role is fixed before the accessible is first asked for (it cannot change after).
    g_object_set(node.gobj(), "accessible-role", roleOf(kind_), nullptr);
    node.set_can_target(false);
    // A control is listed as focusable, but the toolkit's own focus moves pass it: it takes the
    // focus only as the page's focus comes to its control.
    node.set_focusable(actedOn(kind_));
    node.set_can_focus(false);
    if (!actedOn(kind_)) gtk_widget_action_set_enabled(node.gobj(), "click", FALSE);
}

void PageNode::sync(const PageItem& item) {
    auto* accessible = GTK_ACCESSIBLE(widget().gobj());
    if (!told_ || item.name != item_.name) {
        Announcer::name(accessible, item.name.empty() ? std::nullopt : std::optional<std::string>(item.name));
    }
    const bool moved = !told_ || !(item.frame == item_.frame);
    item_ = item;
    told_ = true;
    // The page's engine places only its own widgets: the window's layout places the nodes.
    if (moved) {
        if (auto* holder = widget().get_parent()) holder->queue_allocate();
    }
}

PageControlNode::PageControlNode(PageItem::Kind kind, std::function<void(int index)> press)
    : Glib::ObjectBase("QuillmoretPageNode"), Glib::ExtraClassInit(classInit), PageNode(kind, std::move(press)) {
    setUp(*this);
}

namespace {
template <class Entry>
constexpr const char* fieldTypeName() {
    return std::is_same_v<Entry, Gtk::PasswordEntry> ? "QuillmoretPagePassword" : "QuillmoretPageField";
}
}  // namespace

template <class Entry>
PageFieldNode<Entry>::PageFieldNode(std::function<void(int index)> press)
    : Glib::ObjectBase(fieldTypeName<Entry>()), Glib::ExtraClassInit(classInit),
      PageNode(PageItem::Kind::field, std::move(press), std::is_same_v<Entry, Gtk::PasswordEntry>) {
    setUp(*this);
    // As small as the page's field, over which it lies, and unseen: the page draws the field.
    this->set_width_chars(0);
    this->set_max_width_chars(0);
    this->add_css_class("quillmoret-mirror");
    this->add_css_class("quillmoret-field");
    this->set_opacity(0);
    // The text inside takes the focus for it (the entry says so as its own state), but no key: a
    // key goes on up to the page.
    silenceInput(GTK_WIDGET(this->gobj()));
    for (auto* inner = this->get_first_child(); inner; inner = inner->get_next_sibling())
        silenceInput(GTK_WIDGET(inner->gobj()));
}

template <class Entry>
void PageFieldNode<Entry>::sync(const PageItem& item) {
    PageNode::sync(item);
    if (item.text != text_) {
        replaceChanged(GTK_EDITABLE(this->gobj()), text_, item.text);
        text_ = item.text;
        caret_ = -1;
    }
    // Where the page puts the caret; at the end where it says nothing (as after typing).
    const int length = static_cast<int>(g_utf8_strlen(text_.data(), static_cast<gssize>(text_.size())));
    const int caret = std::clamp(item.caret.value_or(length), 0, length);
    if (caret != caret_) {
        caret_ = caret;
        this->set_position(caret);
    }
}

template <class Entry>
bool PageFieldNode<Entry>::grab_focus_vfunc() {
    // Not the entry's own grab, which would select the whole text as the focus comes: the text
    // inside takes it without.
    for (auto* inner = this->get_first_child(); inner; inner = inner->get_next_sibling()) {
        if (GTK_IS_TEXT(inner->gobj())) return gtk_text_grab_focus_without_selecting(GTK_TEXT(inner->gobj()));
    }
    return Entry::grab_focus_vfunc();
}

template class PageFieldNode<Gtk::Entry>;
template class PageFieldNode<Gtk::PasswordEntry>;

void letFocusThrough(GtkWidget* widget) {
    for (auto* w = widget; w; w = gtk_widget_get_parent(w)) gtk_widget_set_can_focus(w, TRUE);
}

PageNodes::PageNodes(GtkWidget* page, std::function<void(int)> press, std::function<void()> focusFirst)
    : page_(page), press_(std::move(press)), focusFirst_(std::move(focusFirst)) {}

PageNodes::~PageNodes() {
    letFocusGo();
    for (auto& node : nodes_) node->widget().unparent();
}

void PageNodes::letFocusGo() {
    // Where a focused node goes, the toolkit hands the focus to the nearest holder that takes it,
    // the page as a whole: a screen reader would say "Web page" on the way to the next control.
    if (!holdFocus()) return;
    if (auto* root = gtk_widget_get_root(page_)) gtk_root_set_focus(root, nullptr);
}

bool PageNodes::listsControl() const {
    return std::any_of(items_.begin(), items_.end(), [](const PageItem& item) { return actedOn(item.kind); });
}

void PageNodes::show(const std::string& document, const std::vector<PageItem>& items) {
    // A list of the document shown when another was asked for is still what shows, but the focus
    // waits for the next document's; the next document's own comes with no control focused yet.
    if (document != document_) lastFocused_ = kNone;
    if (awaiting_ && document != awaitedAfter_) awaiting_ = false;
    document_ = document;
    bool same = items.size() == nodes_.size();
    for (std::size_t i = 0; same && i < items.size(); ++i)
        same = items[i].kind == nodes_[i]->kind() && items[i].secret == nodes_[i]->secret();
    bool hadFocus = false;
    if (!same) {
        // The focus leaves the nodes before they go (to nowhere, which is not said), and comes to
        // the new list's focused control below.
        hadFocus = holdFocus();
        letFocusGo();
        for (auto& node : nodes_) node->widget().unparent();
        nodes_.clear();
        lastFocused_ = kNone;
        for (const auto& item : items) {
            if (item.kind == PageItem::Kind::field && item.secret)
                nodes_.push_back(std::make_unique<PageFieldNode<Gtk::PasswordEntry>>(press_));
            else if (item.kind == PageItem::Kind::field) nodes_.push_back(std::make_unique<PageFieldNode<Gtk::Entry>>(press_));
            else nodes_.push_back(std::make_unique<PageControlNode>(item.kind, press_));
            gtk_widget_insert_before(GTK_WIDGET(nodes_.back()->widget().gobj()), page_, nullptr);
        }
    }
    items_ = items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        nodes_[i]->sync(items[i]);
    }
    if (hadFocus) moveFocus();
    else followPageFocus();
}

bool PageNodes::holds(GtkWidget* widget) const {
    // A field's node has the focus through the text inside it.
    return widget && std::any_of(nodes_.begin(), nodes_.end(), [widget](const auto& node) {
               auto* held = GTK_WIDGET(node->widget().gobj());
               return held == widget || gtk_widget_is_ancestor(widget, held);
           });
}

bool PageNodes::holdFocus() const {
    if (gtk_widget_has_focus(page_)) return true;
    auto* root = gtk_widget_get_root(page_);
    return root && holds(gtk_root_get_focus(root));
}

void PageNodes::enter(bool last) {
    lastFocused_ = kNone;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (!actedOn(items_[i].kind)) continue;
        lastFocused_ = i;
        if (!last) break;
    }
}

PageNode* PageNodes::focusedNode() const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].focused && actedOn(items_[i].kind)) return nodes_[i].get();
    }
    return nullptr;
}

void PageNodes::followPageFocus() {
    if (holdFocus()) moveFocus();
}

bool PageNodes::takeFocus() { return moveFocus() && holdFocus(); }

bool PageNodes::pressAt(uikit::CGPoint point) {
    if (!listed() || !gtk_widget_get_mapped(page_)) return false;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& frame = items_[i].frame;
        if (!actedOn(items_[i].kind) || point.x < frame.minX() || point.x >= frame.maxX() || point.y < frame.minY() ||
            point.y >= frame.maxY())
            continue;
        lastFocused_ = i;
        return grab(nodes_[i].get());
    }
    return false;
}

bool PageNodes::grab(PageNode* node) {
    GtkWidget* target = node ? GTK_WIDGET(node->widget().gobj()) : page_;
    auto* now = gtk_root_get_focus(gtk_widget_get_root(page_));
    if (now == target || (node && now && gtk_widget_is_ancestor(now, target))) return true;
    if (node) {
        // The way down to the node lets the focus through: the page's widget and the holders above
        // it (which keep it from what they hold until a page inside is to have it).
        letFocusThrough(target);
    }
    const bool taken = gtk_widget_grab_focus(target);
    // Only the node the focus rests on lets it in: the toolkit's own moves never land on another.
    for (auto& other : nodes_) {
        if (other.get() != node) gtk_widget_set_can_focus(GTK_WIDGET(other->widget().gobj()), FALSE);
    }
    return taken;
}

bool PageNodes::moveFocus() {
    // The page's document has not listed its controls yet, or lists nothing at all (a page that is
    // going, as the in-app browser closing lists an empty document): the focus waits nowhere, not
    // on a node of the document it replaces nor on the page as a whole, which would be heard as
    // "Web page" on the way to the screen that shows.
    if (!listed() || items_.empty()) {
        letFocusGo();
        return false;
    }
    if (!gtk_widget_get_mapped(page_)) return false;
    auto* node = focusedNode();
    // A list that names no focused control (one made as the focus came back from a dialog the
    // control opened) leaves the focus where it last rested; a page entered with none focused
    // gets its first control focused.
    if (!node && lastFocused_ < nodes_.size()) node = nodes_[lastFocused_].get();
    if (!node) {
        for (std::size_t i = 0; i < items_.size() && !node; ++i)
            if (actedOn(items_[i].kind)) node = nodes_[i].get();
        if (node && focusFirst_) focusFirst_();
    }
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].get() == node) lastFocused_ = i;
    return grab(node);
}

}  // namespace gtkpresenter
