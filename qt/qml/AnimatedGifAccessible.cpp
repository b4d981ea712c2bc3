#include "qt/qml/AnimatedGifAccessible.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QQmlProperty>
#include <QQmlContext>
#include <QQuickWindow>

#include "qt/AnimationAccessibility.h"
#include "qt/qml/AniGifItem.h"

namespace anigif {

namespace {

// What the application set through the item's Accessible attached object
// (Accessible.name, Accessible.description), read by property name: the
// attached type is not public.
QString AttachedText(const QObject& item, const char* property) {
    for (const QObject* child : item.children()) {
        if (child->inherits("QQuickAccessibleAttached")) return child->property(property).toString();
    }
    return {};
}

class AnimatedGifAccessible final : public QAccessibleObject {
public:
    explicit AnimatedGifAccessible(AniGifItem* item) : QAccessibleObject(item) {}

    AniGifItem* item() const { return static_cast<AniGifItem*>(object()); }

    QAccessible::Role role() const override { return QAccessible::Animation; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.animated = true;
        s.invisible = !item()->isVisible();
        return s;
    }
    QString text(QAccessible::Text t) const override {
        const AniGifItem& gif = *item();
        switch (t) {
        case QAccessible::Name: {
            const QString set = AttachedText(gif, "name");
            return set.isEmpty() ? AnimationDefaultName(gif.source()) : set;
        }
        case QAccessible::Description: {
            const QString set = AttachedText(gif, "description");
            return set.isEmpty() ? AnimationDescription(gif.action(), gif.currentFrame(), gif.frameCount()) : set;
        }
        default: return {};
        }
    }
    QRect rect() const override {
        const AniGifItem& gif = *item();
        const QQuickWindow* window = gif.window();
        if (window == nullptr) return {};
        const QRectF scene = gif.mapRectToScene(QRectF(0, 0, gif.width(), gif.height()));
        return QRect(window->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }
    QAccessibleInterface* parent() const override {
        const AniGifItem& gif = *item();
        QQuickItem* up = gif.parentItem();
        QQuickWindow* window = gif.window();
        if (window != nullptr && (up == nullptr || up == window->contentItem()))
            return QAccessible::queryAccessibleInterface(window);
        return up != nullptr ? QAccessible::queryAccessibleInterface(up) : nullptr;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

QAccessibleInterface* ItemFactory(const QString& className, QObject* object) {
    if (className != QLatin1String(AniGifItem::staticMetaObject.className())) return nullptr;
    auto* item = qobject_cast<AniGifItem*>(object);
    return item != nullptr ? new AnimatedGifAccessible(item) : nullptr;
}

}  // namespace

void SetUpItemAccessibility(AniGifItem& item) {
    AniGifItem* gif = &item;
    // Qt asks the factories last-installed first, and Qt Quick installs its
    // own (which answers for every item) with the first window: this one is
    // put after it each time an item enters a window.
    QObject::connect(gif, &QQuickItem::windowChanged, gif, [gif](QQuickWindow* window) {
        if (window == nullptr) return;
        QAccessible::removeFactory(ItemFactory);
        QAccessible::installFactory(ItemFactory);
        // A window lists only the items that carry the Accessible attached
        // object among its children; writing its role makes one.
        QQmlProperty role(gif, QStringLiteral("Accessible.role"), qmlContext(gif));
        if (role.isValid()) role.write(static_cast<int>(QAccessible::Animation));
    });
    QObject::connect(gif, &AniGifItem::stateChanged, gif, [gif] { AnnounceAccessibleChange(gif, false); });
    QObject::connect(gif, &AniGifItem::animationChanged, gif, [gif] { AnnounceAccessibleChange(gif, true); });
}

}  // namespace anigif
