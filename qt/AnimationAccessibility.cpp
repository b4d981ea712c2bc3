/*
 * Turns a player's state into text for assistive technology and tells Qt when that text may have
 * changed; the events carry no text themselves.
 */
#include "qt/AnimationAccessibility.h"

#include <QAccessible>

#include "control/ucAniGIF.h"

namespace anigif {

QString AnimationDescription(int action, int frame, int frameCount) {
    if (frameCount <= 0) return QStringLiteral("No animation");
    // Any code other than Play or Pause reads as stopped.
    const QString state = action == kActionPlay    ? QStringLiteral("Playing")
                          : action == kActionPause ? QStringLiteral("Paused")
                                                   : QStringLiteral("Stopped");
    // Each arg() fills the lowest marker left, so the calls must keep this order.
    return QStringLiteral("%1, frame %2 of %3").arg(state).arg(frame).arg(frameCount);
}

// A path ending in a slash also gives an empty name.
QString AnimationDefaultName(const QUrl& source) { return source.isEmpty() ? QString() : source.fileName(); }

// Cheap while nobody listens: Qt drops the event before it looks for an interface.
void AnnounceAccessibleChange(QObject* player, bool nameToo) {
    if (nameToo) {
        QAccessibleEvent name(player, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&name);
    }
    QAccessibleEvent description(player, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&description);
}

}  // namespace anigif
