#pragma once
// The answers of a MsgBox call (vbOK 1, vbCancel 2, vbAbort 3, vbRetry 4,
// vbIgnore 5, vbYes 6, vbNo 7) and the buttons each button set of its flags
// offers (the low bits), left to right. The widget's message box shows them;
// a host without widgets answers with the default button.

#include <cstddef>
#include <vector>

namespace anigif {

inline constexpr int vbOK = 1;
inline constexpr int vbCancel = 2;
inline constexpr int vbAbort = 3;
inline constexpr int vbRetry = 4;
inline constexpr int vbIgnore = 5;
inline constexpr int vbYes = 6;
inline constexpr int vbNo = 7;

// The answers of the buttons of the flags' button set, left to right.
std::vector<int> AnswersOf(int flags);

// Which of those buttons is the default one (0x100 the second, 0x200 the
// third), the first where the set has no such button.
std::size_t DefaultButtonOf(int flags);

// The answer of the default button.
int DefaultAnswerOf(int flags);

}  // namespace anigif
