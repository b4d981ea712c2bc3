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

// The buttons of each button set, left to right, with the answer each gives.
std::vector<std::pair<QMessageBox::StandardButton, int>> ButtonsOf(int flags) {
    switch (flags & 0x0F) {
        case 1: return {{QMessageBox::Ok, vbOK}, {QMessageBox::Cancel, vbCancel}};
        case 2: return {{QMessageBox::Abort, vbAbort}, {QMessageBox::Retry, vbRetry}, {QMessageBox::Ignore, vbIgnore}};
        case 3: return {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}, {QMessageBox::Cancel, vbCancel}};
        case 4: return {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}};
        case 5: return {{QMessageBox::Retry, vbRetry}, {QMessageBox::Cancel, vbCancel}};
        default: return {{QMessageBox::Ok, vbOK}};
    }
}

}  // namespace

int ShowMessageBox(QWidget* parent, const QString& text, int flags, const QString& title) {
    QMessageBox box(IconOf(flags), title.isEmpty() ? QGuiApplication::applicationDisplayName() : title, text,
                    QMessageBox::NoButton, parent);
    const auto buttons = ButtonsOf(flags);
    for (const auto& [button, answer] : buttons) box.addButton(button);
    const std::size_t defaultIndex = (flags & 0x200) ? 2 : (flags & 0x100) ? 1 : 0;
    box.setDefaultButton(buttons[defaultIndex < buttons.size() ? defaultIndex : 0].first);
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
