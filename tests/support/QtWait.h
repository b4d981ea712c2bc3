#pragma once
// Runs Qt's event loop until a condition holds, for tests that wait on real
// timers, reads or a window; false when it has not held within the limit.
// Header-only: only tests that link Qt's test module include it.

#include <QDeadlineTimer>
#include <QTest>
#include <functional>

namespace anigif::support {

inline bool WaitFor(const std::function<bool()>& cond, int limitMs = 30000, int stepMs = 5) {
    QDeadlineTimer deadline(limitMs);
    while (!cond()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(stepMs);
    }
    return true;
}

}  // namespace anigif::support
