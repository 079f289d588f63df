/*
 * Keeps a process-wide registry of storyboards by name and builds view controllers from it.
 * Registration calls fill in scenes, the initial scene and segues; a UIStoryboard object uses its
 * name to look these up anew at each call. Instantiation copies the scene out, runs its factory
 * and then stamps the controller with its storyboard and scene identifier, which segue lookups
 * later match against. One mutex guards the registry and is released before a factory runs.
 */
#include "platform/uikit/UIStoryboard.h"

#include <map>
#include <mutex>
#include <typeinfo>
#include <utility>

#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIViewController.h"

namespace uikit {
namespace {

struct Scene {
    UIStoryboard::SceneFactory factory;
    std::optional<std::string> restorationIdentifier;
};

// The two registerSegue overloads each fill exactly one of the sources, scene or class, and leave
// the other empty.
struct SegueEntry {
    std::optional<std::string> sourceScene;
    std::optional<std::type_index> sourceClass;
    UIStoryboard::SegueDefinition definition;
};

struct Definition {
    std::map<std::string, Scene> scenes;
    std::optional<std::string> initial;
    std::vector<SegueEntry> segues;  // in registration order
};

std::mutex gMutex;
std::map<std::string, Definition>& registry() {
    static auto* r = new std::map<std::string, Definition>();  // outlives every static user
    return *r;
}

// Source and identifier together are the key. Registering the same key again overwrites the entry
// in place, so it keeps its position in the order; otherwise the entry goes to the end.
void addSegue(const std::string& storyboard, SegueEntry entry) {
    std::lock_guard lock(gMutex);
    auto& segues = registry()[storyboard].segues;
    for (auto& existing : segues) {
        if (existing.sourceScene == entry.sourceScene && existing.sourceClass == entry.sourceClass &&
            existing.definition.identifier == entry.definition.identifier) {
            existing = std::move(entry);
            return;
        }
    }
    segues.push_back(std::move(entry));
}

bool fromSource(const SegueEntry& entry, const UIViewController& source, bool byScene) {
    // An entry registered by class has no sourceScene and must not match in this mode.
    if (byScene) return entry.sourceScene && source.sceneIdentifier() == entry.sourceScene;
    // typeid of the reference gives the controller's dynamic type, and the comparison is exact: a
    // segue registered for a base class does not match a subclass.
    return entry.sourceClass && *entry.sourceClass == std::type_index(typeid(source));
}

}  // namespace

// The returned factory makes the root through the same board, so the root carries `rootScene` as
// its identifier while the navigation controller gets that of the scene being made. An unknown
// root scene throws only when the factory runs.
UIStoryboard::SceneFactory UIStoryboard::navigationSceneOf(std::string rootScene, bool navigationBarHidden) {
    return [rootScene = std::move(rootScene),
            navigationBarHidden](UIStoryboard& board) -> std::shared_ptr<UIViewController> {
        auto stack = UINavigationController::make(board.instantiateViewController(rootScene));
        if (navigationBarHidden) stack->setNavigationBarHidden(true, false);
        return stack;
    };
}

void UIStoryboard::registerScene(const std::string& storyboard, const std::string& identifier,
                                 SceneFactory factory, std::optional<std::string> restorationIdentifier) {
    std::lock_guard lock(gMutex);
    // Registering an identifier again replaces its scene. operator[] creates the storyboard on
    // first use, so one registration of any kind is enough for isRegistered.
    registry()[storyboard].scenes[identifier] = Scene{std::move(factory), std::move(restorationIdentifier)};
}

void UIStoryboard::setInitialScene(const std::string& storyboard, const std::string& identifier) {
    std::lock_guard lock(gMutex);
    registry()[storyboard].initial = identifier;
}

void UIStoryboard::registerSegue(const std::string& storyboard, const std::string& sourceScene,
                                 const std::string& identifier, UIStoryboardSegueKind kind,
                                 const std::string& destinationScene, ContainerLocator container) {
    addSegue(storyboard,
             {sourceScene, std::nullopt, {identifier, kind, destinationScene, std::move(container)}});
}

void UIStoryboard::registerSegue(const std::string& storyboard, std::type_index sourceClass,
                                 const std::string& identifier, UIStoryboardSegueKind kind,
                                 const std::string& destinationScene, ContainerLocator container) {
    addSegue(storyboard,
             {std::nullopt, sourceClass, {identifier, kind, destinationScene, std::move(container)}});
}

bool UIStoryboard::isRegistered(const std::string& storyboard) {
    std::lock_guard lock(gMutex);
    return registry().count(storyboard) > 0;
}

void UIStoryboard::resetRegistry() {
    std::lock_guard lock(gMutex);
    registry().clear();
}

std::shared_ptr<UIStoryboard> UIStoryboard::named(const std::string& name) {
    if (!isRegistered(name)) throw std::invalid_argument("Could not find a storyboard named '" + name + "'");
    return std::make_shared<UIStoryboard>(name);
}

std::shared_ptr<UIViewController> UIStoryboard::instantiateViewController(const std::string& identifier) {
    // A copy, so the factory stays valid outside the lock even if the scene is registered again
    // meanwhile. std::mutex is not recursive: a factory such as navigationSceneOf's, which calls
    // back into this method, would deadlock under the lock.
    Scene scene;
    {
        std::lock_guard lock(gMutex);
        auto& scenes = registry()[name_].scenes;
        const auto it = scenes.find(identifier);
        if (it == scenes.end()) {
            throw std::invalid_argument("Storyboard '" + name_ +
                                        "' doesn't contain a view controller with identifier '" + identifier +
                                        "'");
        }
        scene = it->second;
    }
    // The factory runs unlocked: it may instantiate further scenes.
    auto controller = scene.factory ? scene.factory(*this) : nullptr;
    if (!controller) {
        throw std::invalid_argument("scene '" + identifier + "' of storyboard '" + name_ +
                                    "' made no view controller");
    }
    // Set after the factory returns, so the factory itself cannot rely on them. shared_from_this
    // needs the board to be owned by a shared pointer, as named() arranges.
    controller->storyboard_ = shared_from_this();
    controller->sceneIdentifier_ = identifier;
    // Without a registered restoration identifier, one set by the factory is kept.
    if (scene.restorationIdentifier) controller->setRestorationIdentifier(scene.restorationIdentifier);
    return controller;
}

std::shared_ptr<UIViewController> UIStoryboard::instantiateInitialViewController() {
    std::optional<std::string> initial;
    {
        std::lock_guard lock(gMutex);
        // Copied so that the lock is released before instantiateViewController takes the same
        // mutex. A storyboard with no initial scene gives null, whereas an initial identifier with
        // no scene throws there.
        initial = registry()[name_].initial;
    }
    return initial ? instantiateViewController(*initial) : nullptr;
}

std::optional<UIStoryboard::SegueDefinition> UIStoryboard::segue(const UIViewController& source,
                                                                 const std::string& identifier) const {
    std::lock_guard lock(gMutex);
    const auto& segues = registry()[name_].segues;
    // Two passes give the scene precedence over the class: if "show" is registered first for a
    // class and later for a scene, a controller of that class made from that scene gets the
    // scene's definition.
    for (const bool byScene : {true, false}) {
        for (const auto& entry : segues) {
            if (entry.definition.identifier == identifier && fromSource(entry, source, byScene))
                return entry.definition;
        }
    }
    return std::nullopt;
}

std::vector<UIStoryboard::SegueDefinition> UIStoryboard::embedSegues(const UIViewController& source) const {
    std::lock_guard lock(gMutex);
    std::vector<SegueDefinition> out;
    for (const auto& entry : registry()[name_].segues) {
        if (entry.definition.kind != UIStoryboardSegueKind::embed) continue;
        // Scene and class entries are gathered in a single pass, so the result follows
        // registration order, with no precedence between the two kinds.
        if (fromSource(entry, source, true) || fromSource(entry, source, false))
            out.push_back(entry.definition);
    }
    return out;
}

}  // namespace uikit
