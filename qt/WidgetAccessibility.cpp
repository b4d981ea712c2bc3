// The widget's accessible interface: QAccessibleWidget's geometry and tree,
// with the role, name and description of an animation.

#include <QAccessible>
#include <QAccessibleWidget>

#include "qt/AniGifWidget.h"
#include "qt/AnimationAccessibility.h"

namespace anigif {

namespace {

// Gives assistive technology a live view of a player widget: SetUpWidgetAccessibility installs the
// factory and hooks the widget's signals, the factory builds the interface when Qt asks for one,
// and the interface reads the widget anew at each query, so it keeps no copy that could go stale.
class AnimationWidgetAccessible final : public QAccessibleWidget {
public:
    explicit AnimationWidgetAccessible(AniGifWidget* widget) : QAccessibleWidget(widget, QAccessible::Animation) {}

    QString text(QAccessible::Text t) const override {
        // The cast holds because the constructor accepts nothing but an AniGifWidget.
        const auto* gif = static_cast<const AniGifWidget*>(widget());
        switch (t) {
        case QAccessible::Name:
            return gif->accessibleName().isEmpty() ? AnimationDefaultName(gif->source()) : gif->accessibleName();
        case QAccessible::Description:
            if (!gif->accessibleDescription().isEmpty()) return gif->accessibleDescription();
            return AnimationDescription(gif->action(), gif->currentFrameNumber(), gif->frameCount());
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.animated = true;
        return s;
    }
};

// Qt asks with the object's class name, then its base classes' names, so a subclass of
// AniGifWidget is served when its base's name comes up. Null declines, leaving the object to other
// factories.
QAccessibleInterface* WidgetFactory(const QString& className, QObject* object) {
    if (className != QLatin1String(AniGifWidget::staticMetaObject.className())) return nullptr;
    auto* widget = qobject_cast<AniGifWidget*>(object);
    return widget != nullptr ? new AnimationWidgetAccessible(widget) : nullptr;
}

}  // namespace

void SetUpWidgetAccessibility(QWidget& widget) {
    // The static's initialiser runs once per process, however many widgets are set up.
    static const bool installed = [] {
        QAccessible::installFactory(WidgetFactory);
        return true;
    }();
    static_cast<void>(installed);
    auto* gif = qobject_cast<AniGifWidget*>(&widget);
    if (gif == nullptr) return;
    // With gif as context object too, the connection ends with the widget, so the captured pointer
    // cannot dangle.
    QObject::connect(gif, &AniGifWidget::stateChanged, gif, [gif] { AnnounceAccessibleChange(gif, false); });
    QObject::connect(gif, &AniGifWidget::animationChanged, gif, [gif] { AnnounceAccessibleChange(gif, true); });
}

}  // namespace anigif
