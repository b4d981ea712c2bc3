#pragma once
// The host's modal message box: the flags of a MsgBox call (buttons in the low
// bits, the icon in 0x10..0x40, the default button in 0x100/0x200) shown with
// QMessageBox. Returns the button pressed as MsgBox answers it (vbOK 1,
// vbCancel 2, vbAbort 3, vbRetry 4, vbIgnore 5, vbYes 6, vbNo 7).

#include <QString>

#include "platform/Host.h"

class QWidget;

namespace anigif {

inline constexpr int vbOK = 1;
inline constexpr int vbCancel = 2;
inline constexpr int vbAbort = 3;
inline constexpr int vbRetry = 4;
inline constexpr int vbIgnore = 5;
inline constexpr int vbYes = 6;
inline constexpr int vbNo = 7;

// An empty title gives the application's title (its display name).
int ShowMessageBox(QWidget* parent, const QString& text, int flags, const QString& title);

}  // namespace anigif
