#pragma once
// The smallest rectangle holding what a repaint or a composition has touched
// so far and one more rectangle; an empty rectangle adds nothing.

#include <algorithm>
#include <cstdint>

#include "platform/Gdi.h"

namespace anigif {

inline void AddRect(platform::RECT* touched, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (touched == nullptr || left >= right || top >= bottom) return;
    if (touched->left >= touched->right || touched->top >= touched->bottom) {
        *touched = platform::RECT{left, top, right, bottom};
        return;
    }
    touched->left = std::min(touched->left, left);
    touched->top = std::min(touched->top, top);
    touched->right = std::max(touched->right, right);
    touched->bottom = std::max(touched->bottom, bottom);
}

inline void AddRect(platform::RECT* touched, const platform::RECT& r) {
    AddRect(touched, r.left, r.top, r.right, r.bottom);
}

}  // namespace anigif
