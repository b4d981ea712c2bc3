#pragma once
// Qt's event delivery must not unwind through an exception, so the host runs
// every notification it hands the player through Guarded: an error that the
// player lets escape ends that notification and is reported on the console,
// which is what a container does with an error nothing handled.

#include <QtGlobal>

#include "base/AniError.h"

namespace anigif {

template <typename F>
bool Guarded(const char* notification, F&& f) {
    try {
        f();
        return true;
    } catch (const anigif::AniError& e) {
        qWarning("%s: error %d in %s: %s", notification, e.number(), e.source().c_str(), e.description().c_str());
        return false;
    }
}

}  // namespace anigif
