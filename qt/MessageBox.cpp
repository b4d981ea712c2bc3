#include "qt/MessageBox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

#include "platform/Host.h"

namespace anigif {

// The host speaks the drawing and host vocabulary throughout.
using namespace platform;

namespace {

QMessageBox::Icon IconOf(int flags) {
    switch (flags & 0x70) {
        case vbCritical: return QMessageBox::Critical;
        case 0x20: return QMessageBox::Question;
        case 0x30: return QMessageBox::Warning;
        case vbInformation: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButton ButtonOf(int answer) {
    switch (answer) {
        case vbCancel: return QMessageBox::Cancel;
        case vbAbort: return QMessageBox::Abort;
        case vbRetry: return QMessageBox::Retry;
        case vbIgnore: return QMessageBox::Ignore;
        case vbYes: return QMessageBox::Yes;
        case vbNo: return QMessageBox::No;
        default: return QMessageBox::Ok;
    }
}

// The buttons of the flags' button set, left to right, with the answer each gives.
std::vector<std::pair<QMessageBox::StandardButton, int>> ButtonsOf(int flags) {
    std::vector<std::pair<QMessageBox::StandardButton, int>> buttons;
    for (const int answer : AnswersOf(flags)) buttons.emplace_back(ButtonOf(answer), answer);
    return buttons;
}

}  // namespace

int ShowMessageBox(QWidget* parent, const QString& text, int flags, const QString& title) {
    QMessageBox box(IconOf(flags), title.isEmpty() ? QGuiApplication::applicationDisplayName() : title, text,
                    QMessageBox::NoButton, parent);
    const auto buttons = ButtonsOf(flags);
    for (const auto& [button, answer] : buttons) box.addButton(button);
    box.setDefaultButton(buttons[DefaultButtonOf(flags)].first);
    const int pressed = box.exec();
    for (const auto& [button, answer] : buttons) {
        if (pressed == button) return answer;
    }
    // Closed without a button: the box's escape answer, Cancel where there is one.
    for (const auto& [button, answer] : buttons) {
        if (answer == vbCancel) return vbCancel;
    }
    return buttons.back().second;
}

}  // namespace anigif
