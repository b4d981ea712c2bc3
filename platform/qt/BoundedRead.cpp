#include "platform/qt/BoundedRead.h"

#include <QIODevice>
#include <QThreadPool>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace anigif::platform {

namespace {

// Without an announced size the buffer doubles from here up to
// kDoublingLimit; past that it takes the whole limit in one step, so no
// growth ever copies more than about a millisecond's worth of bytes.
constexpr qint64 kFirstReserve = qint64{64} << 10;
constexpr qint64 kDoublingLimit = qint64{1} << 20;
// Buffers above this (mapped on their own by the allocator) are released on
// a worker thread.
constexpr std::size_t kReleaseAway = std::size_t{64} << 20;

// Gives the pages of a buffer back first, a few megabytes at a time:
// unmapping gigabytes of touched memory in one call holds the process's
// memory map for a few hundred milliseconds, and the UI thread's page faults
// and allocations wait on it.
void DropPages(std::vector<uint8_t>& bytes) {
#if defined(__linux__)
    constexpr std::uintptr_t kPage = 4096;
    constexpr std::uintptr_t kStep = std::uintptr_t{16} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
    const std::uintptr_t to = (start + bytes.capacity()) & ~(kPage - 1);
    for (std::uintptr_t from = (start + kPage - 1) & ~(kPage - 1); from < to; from += kStep)
        madvise(reinterpret_cast<void*>(from), std::min(kStep, to - from), MADV_DONTNEED);
#else
    static_cast<void>(bytes);
#endif
}

void Release(std::vector<uint8_t>&& bytes) {
    if (bytes.capacity() < kReleaseAway) {
        std::vector<uint8_t>().swap(bytes);
        return;
    }
    auto doomed = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    bytes = {};
    QThreadPool::globalInstance()->start([doomed]() mutable {
        DropPages(*doomed);
        doomed.reset();
    });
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
