#include "platform/qt/BoundedRead.h"

#include <QIODevice>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <memory>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace anigif::platform {

namespace {

// Without an announced size the buffer doubles from here up to
// kDoublingLimit; past that it takes the whole limit in one step, so no
// growth ever copies more than a quarter of a megabyte (a fraction of a
// slice, even into fresh pages).
constexpr qint64 kFirstReserve = qint64{64} << 10;
constexpr qint64 kDoublingLimit = qint64{256} << 10;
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

// The pages ahead: made ready from this many bytes read on, this far ahead,
// a step of this many bytes per call; and how many slices in a row may end
// on a worker that does not keep up (a pool kept busy by others) before the
// read faults the pages in itself.
constexpr qint64 kAheadFrom = qint64{8} << 20;
constexpr qint64 kAheadBy = qint64{8} << 20;
constexpr qint64 kAheadStep = qint64{1} << 20;
constexpr int kMostWaits = 20;

std::atomic<bool> populateUnsupported{false};  // the kernel has no MADV_POPULATE_WRITE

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

struct BoundedRead::Ahead {
    std::atomic<std::size_t> wanted{0};  // bytes from the buffer's start to have mapped
    std::atomic<std::size_t> ready{0};   // bytes from the buffer's start whose pages are mapped
    std::atomic<uint32_t> calls{0};      // bumped with every new want and at the stop; the worker waits on it
    std::atomic<bool> stop{false};
};

BoundedRead::BoundedRead(qint64 limit) : limit_(std::max<qint64>(limit, 0)) {}

BoundedRead::~BoundedRead() { discard(); }

bool BoundedRead::expect(qint64 total) {
    if (total < 0) return true;  // unknown after all
    if (total > limit_) return false;
    // A size that turns out wrong only costs growth later, never a refusal.
    Reserve(total);
    return true;
}

bool BoundedRead::PagesReady(qint64 end) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (!pagesAhead_ || end <= kAheadFrom || populateUnsupported.load(std::memory_order_relaxed)) return true;
    if (!ahead_) {
        ahead_ = std::make_shared<Ahead>();
        ahead_->ready = bytes_.size();  // written, so mapped
        ahead_->wanted = bytes_.size();
        // One worker for the read, started once: it waits on an atomic
        // between its steps, so that asking for more takes no lock the
        // worker might hold. The buffer's storage stays where it is while
        // the worker runs: its capacity covers every byte the read may take
        // from here on (it grew to the limit, or to the size announced), and
        // take(), discard() and any growth stop the worker first.
        QThreadPool::globalInstance()->start([state = ahead_, base = bytes_.data()] {
            constexpr std::uintptr_t kPage = 4096;
            for (;;) {
                const uint32_t calls = state->calls.load(std::memory_order_acquire);
                if (state->stop.load(std::memory_order_acquire)) return;
                const std::size_t at = state->ready.load(std::memory_order_relaxed);
                const std::size_t to = std::min(state->wanted.load(std::memory_order_acquire),
                                                at + static_cast<std::size_t>(kAheadStep));
                if (at >= to) {
                    state->calls.wait(calls, std::memory_order_acquire);
                    continue;
                }
                const auto first = reinterpret_cast<std::uintptr_t>(base + at) & ~(kPage - 1);
                const auto last = reinterpret_cast<std::uintptr_t>(base + to);
                if (madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) != 0) {
                    if (errno == EINVAL) populateUnsupported = true;
                    return;
                }
                state->ready.store(to, std::memory_order_release);
            }
        });
    }
    Ahead& ahead = *ahead_;
    const std::size_t target = std::min(bytes_.capacity(), static_cast<std::size_t>(end + kAheadBy));
    if (target > ahead.wanted.load(std::memory_order_relaxed) + static_cast<std::size_t>(kAheadStep)) {
        ahead.wanted.store(target, std::memory_order_release);
        ahead.calls.fetch_add(1, std::memory_order_release);
        ahead.calls.notify_one();
    }
    if (ahead.ready.load(std::memory_order_acquire) >= static_cast<std::size_t>(end)) {
        waits_ = 0;
        return true;
    }
    return ++waits_ > kMostWaits;
#else
    static_cast<void>(end);
    return true;
#endif
}

void BoundedRead::StopAhead(bool dropUnused) {
    if (!ahead_) return;
    ahead_->stop = true;
    ahead_->calls.fetch_add(1, std::memory_order_release);
    ahead_->calls.notify_one();
#if defined(__linux__)
    // The pages made ready past the last byte would stay with the buffer's
    // new owner for nothing.
    if (dropUnused) {
        constexpr std::uintptr_t kPage = 4096;
        const auto from = (reinterpret_cast<std::uintptr_t>(bytes_.data() + bytes_.size()) + kPage - 1) & ~(kPage - 1);
        const auto to = reinterpret_cast<std::uintptr_t>(bytes_.data() + ahead_->ready.load());
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    }
#else
    static_cast<void>(dropUnused);
#endif
    ahead_.reset();
    waits_ = 0;
}

bool BoundedRead::Reserve(qint64 needed) {
    const qint64 capacity = static_cast<qint64>(bytes_.capacity());
    if (needed <= capacity) return true;
    qint64 next = std::max(kFirstReserve, capacity * 2);
    if (next > kDoublingLimit) next = limit_ + 1;
    next = std::clamp(std::max(next, needed), needed, limit_ + 1);
    StopAhead(false);  // its pages are those of the storage that goes now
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
        if (!PagesReady(have + want)) return Step::Later;
        bytes_.resize(static_cast<std::size_t>(have + want));
        const qint64 got = device.read(reinterpret_cast<char*>(bytes_.data()) + have, want);
        bytes_.resize(static_cast<std::size_t>(have + std::max<qint64>(got, 0)));
        if (got > 0) {
            if (received() > limit_) {
                discard();
                return Step::TooLarge;
            }
            if (slice.nsecsElapsed() >= kSliceNs) return Step::More;
            continue;
        }
        // A sequential device gives -1 at its end (or when it fails: the owner
        // asks the device which); 0 is "nothing now" unless it is finished.
        if (got < 0 || finished) return Step::End;
        return Step::Waiting;
    }
}

std::vector<uint8_t> BoundedRead::take() {
    StopAhead(true);
    std::vector<uint8_t> out = std::move(bytes_);
    bytes_ = {};
    return out;
}

void BoundedRead::discard() {
    StopAhead(false);
    Release(std::move(bytes_));
}

std::shared_ptr<ArrivingFile> ArrivingFile::Open(const QString& path, qint64 limit, QString& failure) {
    auto file = std::make_unique<QFile>(path);
    // Unbuffered: the bytes go straight from the system into the buffer kept.
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        failure = QStringLiteral("%1: %2").arg(path, file->errorString());
        return nullptr;
    }
    const qint64 size = file->size();
    if (size > limit) return nullptr;  // grown past the limit since the caller looked
    std::shared_ptr<ArrivingFile> read(new ArrivingFile(std::move(file), static_cast<std::size_t>(std::max<qint64>(size, 0))));
    read->ReadTo(static_cast<std::size_t>(std::min(size, kFirstPart)), -1);
    if (read->file_ && read->file_->error() != QFileDevice::NoError) {
        failure = QStringLiteral("%1: %2").arg(path, read->file_->errorString());
        return nullptr;
    }
    read->Go();
    return read;
}

std::shared_ptr<ArrivingFile> ArrivingFile::FromDevice(QFileDevice& device, QString& failure) {
#if defined(Q_OS_UNIX)
    // A handle of its own on the same open file, read at its own offsets:
    // the caller may close or move its device as it likes meanwhile.
    const int fd = device.handle() >= 0 ? ::dup(device.handle()) : -1;
    if (fd < 0) return nullptr;
    const qint64 from = device.pos();
    const qint64 size = std::max<qint64>(device.size() - from, 0);
    std::shared_ptr<ArrivingFile> read(new ArrivingFile(nullptr, static_cast<std::size_t>(size)));
    read->fd_ = fd;
    read->from_ = from;
    read->ReadTo(static_cast<std::size_t>(std::min(size, kFirstPart)), -1);
    if (read->failed_) {
        failure = QString::fromLocal8Bit(std::strerror(read->failed_));
        return nullptr;
    }
    device.seek(device.size());  // where reading it whole would leave it
    read->Go();
    return read;
#else
    static_cast<void>(device);
    static_cast<void>(failure);
    return nullptr;
#endif
}

void ArrivingFile::Go() {
    if (ended_ || present_ == size_)
        End();
    else
        slices_.start(0);
}

ArrivingFile::ArrivingFile(std::unique_ptr<QFile> file, std::size_t size)
    // Zeros that cost nothing up front: a large block is fresh from the
    // system, whose pages come as the bytes land on them.
    : file_(std::move(file)), bytes_(static_cast<uint8_t*>(std::calloc(std::max<std::size_t>(size, 1), 1))), size_(size) {
    if (!bytes_) throw std::bad_alloc();
    QObject::connect(&slices_, &QTimer::timeout, this, [this] {
        ReadTo(size_, BoundedRead::kSliceNs);
        if (present_ == size_ || ended_) End();
    });
}

ArrivingFile::~ArrivingFile() { End(); }

ByteStore::Lent ArrivingFile::Lend(const std::shared_ptr<ArrivingFile>& self) {
    ArrivingFile& file = *self;
    return {self, file.bytes_.get(), file.size_, file.present_ == file.size_ ? nullptr : &file};
}

QByteArray ArrivingFile::view() const {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes_.get()), static_cast<qsizetype>(size_));
}

std::size_t ArrivingFile::Reach(std::size_t end) {
    ReadTo(std::min(end, size_), -1);
    if (present_ == size_ || ended_) End();
    return present_;
}

// Reads on up to `end`, for about `sliceNs` (negative: until there).
void ArrivingFile::ReadTo(std::size_t end, qint64 sliceNs) {
    QElapsedTimer slice;
    slice.start();
    while (present_ < end && !ended_ && (file_ || fd_ >= 0)) {
        const qint64 want = std::min<qint64>(kChunk, static_cast<qint64>(size_ - present_));
        char* into = reinterpret_cast<char*>(bytes_.get() + present_);
        qint64 got = 0;
#if defined(Q_OS_UNIX)
        if (fd_ >= 0) {
            do got = ::pread(fd_, into, static_cast<std::size_t>(want), static_cast<off_t>(from_ + static_cast<qint64>(present_)));
            while (got < 0 && errno == EINTR);
            if (got < 0) failed_ = errno;
        } else
#endif
        {
            got = file_->read(into, want);
        }
        if (got <= 0) {
            // Cut or failing while it was read: the stream ends here.
            ended_ = true;
            return;
        }
        present_ += static_cast<std::size_t>(got);
        if (sliceNs >= 0 && slice.nsecsElapsed() >= sliceNs) return;
    }
}

void ArrivingFile::End() {
    if (present_ == size_) ended_ = true;
    slices_.stop();
    file_.reset();
#if defined(Q_OS_UNIX)
    if (fd_ >= 0) ::close(fd_);
#endif
    fd_ = -1;
}

}  // namespace anigif::platform
