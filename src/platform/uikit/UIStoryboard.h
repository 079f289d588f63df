#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/uikit/UIStoryboardSegue.h"

namespace uikit {

class UIView;
class UIViewController;

// A storyboard: named scenes that create view controllers, an initial scene and segues between
// scenes. Subsystems register their scenes and segues under the storyboard's name ("Main") at
// start-up; a loaded storyboard looks them up when asked, so later registrations count too.
// Registering an identifier again replaces the earlier entry.
//
// A scene's factory builds the controller (a navigation-controller scene builds its root from
// another scene through the storyboard it is given). The storyboard then records itself, the scene
// identifier and the scene's restoration identifier on the controller.
//
// Segues are defined from a source scene (by identifier) or from a source class (every controller
// of exactly that class), looked up in that order.
class UIStoryboard : public std::enable_shared_from_this<UIStoryboard> {
  public:
    using SceneFactory = std::function<std::shared_ptr<UIViewController>(UIStoryboard& storyboard)>;
    // The view of the source that an embed segue puts the destination's view in; without one, the
    // source's root view.
    using ContainerLocator = std::function<std::shared_ptr<UIView>(UIViewController& source)>;

    struct SegueDefinition {
        std::string identifier;
        UIStoryboardSegueKind kind;
        std::string destination;  // scene identifier
        ContainerLocator container;
    };

    // A scene that makes a new T (default-constructed).
    template <class T>
    static SceneFactory sceneOf() {
        return [](UIStoryboard&) -> std::shared_ptr<UIViewController> { return std::make_shared<T>(); };
    }
    // A navigation-controller scene whose root is a new instance of scene `rootScene`.
    static SceneFactory navigationSceneOf(std::string rootScene, bool navigationBarHidden = false);

    static void registerScene(const std::string& storyboard, const std::string& identifier,
                              SceneFactory factory,
                              std::optional<std::string> restorationIdentifier = std::nullopt);
    static void setInitialScene(const std::string& storyboard, const std::string& identifier);
    static void registerSegue(const std::string& storyboard, const std::string& sourceScene,
                              const std::string& identifier, UIStoryboardSegueKind kind,
                              const std::string& destinationScene, ContainerLocator container = {});
    static void registerSegue(const std::string& storyboard, std::type_index sourceClass,
                              const std::string& identifier, UIStoryboardSegueKind kind,
                              const std::string& destinationScene, ContainerLocator container = {});
    template <class Source>
    static void registerSegueFrom(const std::string& storyboard, const std::string& identifier,
                                  UIStoryboardSegueKind kind, const std::string& destinationScene,
                                  ContainerLocator container = {}) {
        registerSegue(storyboard, std::type_index(typeid(Source)), identifier, kind, destinationScene,
                      std::move(container));
    }
    static bool isRegistered(const std::string& storyboard);
    // Forgets every storyboard (tests).
    static void resetRegistry();

    // The storyboard `name`; std::invalid_argument when nothing was registered under it.
    static std::shared_ptr<UIStoryboard> named(const std::string& name);

    const std::string& name() const { return name_; }
    // A new controller from scene `identifier`; std::invalid_argument naming it when the storyboard
    // has no such scene.
    std::shared_ptr<UIViewController> instantiateViewController(const std::string& identifier);
    // The same, as a T; std::invalid_argument when the scene makes something else.
    template <class T>
    std::shared_ptr<T> instantiate(const std::string& identifier) {
        auto controller = std::dynamic_pointer_cast<T>(instantiateViewController(identifier));
        if (!controller) {
            throw std::invalid_argument("scene '" + identifier + "' of storyboard '" + name_ +
                                        "' does not make the expected kind of view controller");
        }
        return controller;
    }
    // The initial scene's controller; null when the storyboard names none.
    std::shared_ptr<UIViewController> instantiateInitialViewController();

    std::optional<SegueDefinition> segue(const UIViewController& source, const std::string& identifier) const;
    // The embed segues from `source`'s scene and class, in the order registered.
    std::vector<SegueDefinition> embedSegues(const UIViewController& source) const;

    explicit UIStoryboard(std::string name) : name_(std::move(name)) {}

  private:
    std::string name_;
};

}  // namespace uikit
