#pragma once
// The host's modal message box: the flags of a MsgBox call (buttons in the low
// bits, the icon in 0x10..0x40, the default button in 0x100/0x200) shown with
// QMessageBox. Returns the button pressed as MsgBox answers it (the answers
// of MessageAnswer.h).

#include <QString>

#include "platform/Host.h"
#include "qt/MessageAnswer.h"

class QWidget;

namespace anigif {

// An empty title gives the application's title (its display name).
int ShowMessageBox(QWidget* parent, const QString& text, int flags, const QString& title);

}  // namespace anigif
