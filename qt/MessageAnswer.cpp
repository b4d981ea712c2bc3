/*
 * Turns message box flags into an ordered list of answers, in which the default button is an
 * index.
 */
#include "qt/MessageAnswer.h"

namespace anigif {

std::vector<int> AnswersOf(int flags) {
    switch (flags & 0x0F) {
        case 1: return {vbOK, vbCancel};
        case 2: return {vbAbort, vbRetry, vbIgnore};
        case 3: return {vbYes, vbNo, vbCancel};
        case 4: return {vbYes, vbNo};
        case 5: return {vbRetry, vbCancel};
        // Unknown sets land here too, so the list is never empty and index 0 is valid.
        default: return {vbOK};
    }
}

std::size_t DefaultButtonOf(int flags) {
    const std::size_t index = (flags & 0x200) ? 2 : (flags & 0x100) ? 1 : 0;
    // 0x204 asks for the third of two buttons: index 2 becomes 0, vbYes.
    return index < AnswersOf(flags).size() ? index : 0;
}

int DefaultAnswerOf(int flags) { return AnswersOf(flags)[DefaultButtonOf(flags)]; }

}  // namespace anigif
