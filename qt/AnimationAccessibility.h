#pragma once
// What assistive technology learns of a player, the widget's and the QML
// item's alike: the role of an animation, a name (the application's, else
// the file name of the source) and a description of the state and the frame
// on show. The descriptions are read on demand; a change of state or of the
// animation is announced, a new frame is not (it would be one event every
// few tens of milliseconds).

#include <QObject>
#include <QString>
#include <QUrl>

class QWidget;

namespace anigif {

/// "Playing, frame 3 of 12", "Paused, ...", "Stopped, ...", or "No animation"
/// when frameCount is 0. `action` is the player's Stop (0), Play (1) or Pause (2).
QString AnimationDescription(int action, int frame, int frameCount);

/// The name a player goes by when the application gives it none: the file
/// name of its source, empty without one.
QString AnimationDefaultName(const QUrl& source);

/// Makes the widget answer as an animation (once per process is enough; later
/// calls do nothing) and announces its changes while assistive technology listens.
void SetUpWidgetAccessibility(QWidget& widget);

/// Sends a name (when nameToo) and a description change of `player`.
void AnnounceAccessibleChange(QObject* player, bool nameToo);

}  // namespace anigif
