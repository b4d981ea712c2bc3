#include "platform/qt/BoundedRead.h"

#include <QIODevice>
#include <QThreadPool>
#include <algorithm>
#include <memory>
#include <new>

namespace anigif::platform {

namespace {

// Without an announced size the buffer doubles from here up to
// kDoublingLimit; past that it takes the whole limit in one step, so no
// growth ever copies more than a few milliseconds' worth of bytes.
constexpr qint64 kFirstReserve = qint64{64} << 10;
constexpr qint64 kDoublingLimit = qint64{8} << 20;
// Buffers above this are released on a worker thread.
constexpr std::size_t kReleaseAway = std::size_t{32} << 20;

void Release(std::vector<uint8_t>&& bytes) {
    if (bytes.capacity() < kReleaseAway) {
        std::vector<uint8_t>().swap(bytes);
        return;
    }
    auto doomed = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    bytes = {};
    QThreadPool::globalInstance()->start([doomed]() mutable { doomed.reset(); });
}

}  // namespace

BoundedRead::BoundedRead(qint64 limit) : limit_(std::max<qint64>(limit, 0)) {}

BoundedRead::~BoundedRead() { discard(); }

bool BoundedRead::expect(qint64 total) {
    if (total < 0) return true;  // unknown after all
    if (total > limit_) return false;
    // A size that turns out wrong only costs growth later, never a refusal.
    Reserve(total);
    return true;
}

bool BoundedRead::Reserve(qint64 needed) {
    const qint64 capacity = static_cast<qint64>(bytes_.capacity());
    if (needed <= capacity) return true;
    qint64 next = std::max(kFirstReserve, capacity * 2);
    if (next > kDoublingLimit) next = limit_ + 1;
    next = std::clamp(std::max(next, needed), needed, limit_ + 1);
    try {
        bytes_.reserve(static_cast<std::size_t>(next));
    } catch (const std::bad_alloc&) {
        // The limit's worth of address space refused: grow as far as needed only.
        try {
            bytes_.reserve(static_cast<std::size_t>(std::max(needed, std::min(capacity * 2, limit_ + 1))));
        } catch (const std::bad_alloc&) {
            return false;
        }
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

BoundedRead::Step BoundedRead::pump(QIODevice& device, bool finished) {
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        const qint64 have = received();
        // One byte past the limit is enough to tell that the source is over it.
        const qint64 want = std::min(kChunk, limit_ - have + 1);
        if (!Reserve(have + want)) {
            discard();
            error_ = QStringLiteral("out of memory after %1 bytes").arg(have);
            return Step::Failed;
        }
        bytes_.resize(static_cast<std::size_t>(have + want));
        const qint64 got = device.read(reinterpret_cast<char*>(bytes_.data()) + have, want);
        bytes_.resize(static_cast<std::size_t>(have + std::max<qint64>(got, 0)));
        if (got > 0) {
            if (received() > limit_) {
                discard();
                return Step::TooLarge;
            }
            if (slice.elapsed() >= kSliceMs) return Step::More;
            continue;
        }
        // A sequential device gives -1 at its end (or when it fails: the owner
        // asks the device which); 0 is "nothing now" unless it is finished.
        if (got < 0 || finished) return Step::End;
        return Step::Waiting;
    }
}

std::vector<uint8_t> BoundedRead::take() {
    std::vector<uint8_t> out = std::move(bytes_);
    bytes_ = {};
    return out;
}

void BoundedRead::discard() { Release(std::move(bytes_)); }

}  // namespace anigif::platform
