/*
 * Loads the stored layout, finds the controls in it by name and connects their signals to the
 * handlers below. The buttons and the check box act on every player in ucAniGIF_, while a finished
 * remote load resets just the player whose index matches. Size and window state changes arrive
 * through an event filter on the window and switch players between Play and Pause. The window owns
 * the controls, and the form holds plain pointers to them, valid only while window_ lives.
 */
#include "viewer/Form1.h"

#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <stdexcept>
#include <unistd.h>

#include "qt/AniGifWidget.h"
#include "qt/MessageBox.h"
#include "viewer/FormLoader.h"

namespace anigif::viewer {

namespace {

// A control array: the children named Base_<index>, ordered by the "index"
// each carries.
template <typename W>
QList<W*> ControlArray(QWidget* form, const QString& base) {
    QList<W*> members;
    for (W* w : form->findChildren<W*>()) {
        const QVariant index = w->property("index");
        // Both the property and the name must agree: a child with index 2 belongs to Command1 only
        // if it is called Command1_2. Children without an index are skipped, and no match at all
        // gives an empty list, not an error.
        if (index.isValid() && w->objectName() == base + '_' + QString::number(index.toInt())) members.append(w);
    }
    // Sorted by number, since findChildren follows the object tree and a sort by name would put
    // Command1_10 before Command1_2.
    std::sort(members.begin(), members.end(),
              [](W* a, W* b) { return a->property("index").toInt() < b->property("index").toInt(); });
    return members;
}

template <typename W>
W* Control(QWidget* form, const char* name) {
    // A missing control, or one of another type, throws here, so the handlers can use these
    // pointers without a null check.
    W* w = form->findChild<W*>(QLatin1String(name));
    if (!w) throw std::runtime_error(std::string("Form1 layout has no control ") + name);
    return w;
}

int IndexOf(const QObject* control) { return control->property("index").toInt(); }

}  // namespace

Form1::Form1(QObject* parent) : QObject(parent) {
    // If a later step throws, ~Form1 does not run, but window_ is already a complete member and
    // still deletes the window.
    window_.reset(LoadStoredForm(QStringLiteral(":/viewer/Form1.ui")));
    if (!window_) throw std::runtime_error("Form1 layout cannot be read");
    QWidget* form = window_.get();
    ucAniGIF_ = ControlArray<anigif::AniGifWidget>(form, QStringLiteral("ucAniGIF"));
    Command1_ = ControlArray<QPushButton>(form, QStringLiteral("Command1"));
    Command2_ = Control<QPushButton>(form, "Command2");
    chkMirror_ = Control<QCheckBox>(form, "chkMirror");
    Label1_ = Control<QLabel>(form, "Label1");
    Label2_ = Control<QLabel>(form, "Label2");

    for (QPushButton* button : Command1_) {
        const int index = IndexOf(button);
        connect(button, &QPushButton::clicked, this, [this, index] { Command1_Click(index); });
    }
    connect(chkMirror_, &QCheckBox::clicked, this, [this] { chkMirror_Click(); });
    connect(Command2_, &QPushButton::clicked, this, [this] { Command2_Click(); });
    for (anigif::AniGifWidget* player : ucAniGIF_) {
        const int index = IndexOf(player);
        // Direct: the handler's Cancel must reach the player before it goes on.
        connect(
            player, &anigif::AniGifWidget::remoteLoadComplete, this,
            [this, index](float gifWidth, float gifHeight, bool& Cancel) {
                ucAniGIF_RemoteLoadComplete(index, gifWidth, gifHeight, Cancel);
            },
            Qt::DirectConnection);
        connect(player, &anigif::AniGifWidget::remoteLoadFailure, this,
                [this, index] { ucAniGIF_RemoteLoadFailure(index); });
    }
    // Installed last, so that Form_Resize cannot run before the player list is filled.
    form->installEventFilter(this);
}

Form1::~Form1() {
    // The window goes first, and no handler of this form hears it go.
    window_->removeEventFilter(this);
    // Left to the implicit member destruction, window_ would go last, being declared first, after
    // the lists of its controls.
    window_.reset();
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    // The window's resize event: every size change, and every change of the
    // window state (minimise, restore, maximise).
    if (watched == window_.get() && (event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange)) {
        Form_Resize();
    }
    // The base class returns false, so the window still handles the event itself, after
    // Form_Resize has run.
    return QObject::eventFilter(watched, event);
}

// ---- Handlers ----

void Form1::Command1_Click(int Index) {
    // Maps the button's index to the player's action number: button 1 sends 2 and button 3 sends
    // 1. An index outside 0 to 3 sends 0, the same as button 0.
    static constexpr int kCommands[] = {0, 2, 3, 1};  // STOP, PAUSA, IMMAGINE  SEGUENTE, ESEGUI
    const int command = (Index >= 0 && Index < 4) ? kCommands[Index] : 0;
    for (anigif::AniGifWidget* player : ucAniGIF_) player->setAction(static_cast<anigif::AniGifWidget::Action>(command));
}

void Form1::chkMirror_Click() {
    for (anigif::AniGifWidget* player : ucAniGIF_) {
        // Flips the lowest bit of each player's own setting, 0 to 1 and back, without reading the
        // check box. Players that differ before the click still differ after it.
        player->setMirrored(static_cast<anigif::AniGifWidget::Mirrored>(player->mirrored() ^ 1));
    }
}

void Form1::Command2_Click() {
    // Ends the program on the spot: no window or player handler runs.
    _exit(0);
}

void Form1::Form_Resize() {
    const bool minimised = window_->windowState() & Qt::WindowMinimized;
    using Action = anigif::AniGifWidget::Action;
    // Only players in the from state are switched: minimising turns Play into Pause, and a resize
    // of a window that is not minimised turns Pause into Play. A player in any other state, such
    // as a stopped one, is left alone.
    const Action from = minimised ? Action::Play : Action::Pause;
    const Action to = minimised ? Action::Pause : Action::Play;
    for (anigif::AniGifWidget* player : ucAniGIF_) {
        if (player->action() == from) player->setAction(to);
    }
}

// The size goes unused and Cancel is not written, so it keeps the value the player passed in.
void Form1::ucAniGIF_RemoteLoadComplete(int Index, float, float, bool&) {
    Command2_->setEnabled(false);
    for (anigif::AniGifWidget* player : ucAniGIF_) {
        // Compares the index property, not the position in the list, so gaps in the numbering do
        // no harm.
        if (IndexOf(player) != Index) continue;
        player->clear();  // AnimatedGIF = nothing
        player->setStretch(anigif::AniGifWidget::ActualSize);
        player->setDelayAnimation(anigif::AniGifWidget::BuildAllThenPlay);
        player->setMirrored(anigif::AniGifWidget::NotMirrored);
        player->setEnabled(true);
    }
}

// Shows the same message whichever player failed, and changes no player or control.
void Form1::ucAniGIF_RemoteLoadFailure(int) {
    anigif::ShowMessageBox(window_.get(), QStringLiteral("Failed to download/read the remote GIF file"),
                             anigif::platform::vbOKOnly | anigif::platform::vbInformation,
                             QGuiApplication::applicationDisplayName());
}

}  // namespace anigif::viewer
