#pragma once
/// @file
/// BoundedRead: the bytes of one read (a download, a device) gathered as they
/// arrive, straight into the one buffer the player will keep, and never past
/// a limit.
///
/// Its owner calls pump() from the event loop whenever the source may have
/// more (a zero-time timer that its readyRead() arms, and that stays armed
/// while pump() says More); each call reads for about a millisecond, so that
/// a fast or endless source never holds the event loop up, and one pass of
/// the loop runs one slice. A source that announces its size (Content-Length,
/// a file's size) has its buffer reserved once, or is refused at once when
/// the size is over the limit. Without a size the buffer doubles up to a
/// quarter of a megabyte and then takes the limit's worth of address space in
/// one step: no later growth copies what was read, and pages are only used as
/// bytes land on them. take() hands the buffer over as it is (the player keeps
/// it as its copy of the stream).
///
/// A read on the UI thread can have the pages ahead of it made ready on a
/// worker thread (setPagesAhead()): the first touch of a page costs the
/// toucher a fault, and on a loaded machine one fault can take milliseconds.
/// Past a few megabytes the worker keeps a few megabytes of the buffer
/// mapped ahead of the bytes read, and a slice that catches up with it ends
/// (Step::Later) instead of faulting. Smaller reads, the GIFs of real life,
/// never start the worker.

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTimer>
#include <QtGlobal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/ByteStore.h"

class QIODevice;

namespace anigif::platform {

class BoundedRead {
public:
    /// What the owner does next.
    enum class Step {
        More,      ///< the slice ran out with bytes still coming: pump again from the event loop
        Waiting,   ///< nothing to read now: pump again when the source has more
        End,       ///< the source ended; take() holds every byte of it
        TooLarge,  ///< more than the limit arrived: the read is over, the bytes are gone
        Failed,    ///< the source failed (error() says why): the read is over, the bytes are gone
        Later,     ///< the slice caught up with the pages made ready: pump again in a millisecond
    };

    /// A read of at most `limit` bytes.
    explicit BoundedRead(qint64 limit);
    ~BoundedRead();
    BoundedRead(BoundedRead&&) = default;
    BoundedRead& operator=(BoundedRead&&) = default;

    qint64 limit() const { return limit_; }
    qint64 received() const { return static_cast<qint64>(bytes_.size()); }
    QString error() const { return error_; }

    /// Whether a worker makes the pages ahead of the bytes read ready (see above).
    void setPagesAhead(bool on) { pagesAhead_ = on; }

    /// The source announces its whole size: the buffer is reserved for it.
    /// False (and nothing reserved) when that is over the limit.
    bool expect(qint64 total);

    /// Reads what `device` has, for one slice. `finished`: the owner knows no
    /// more will arrive once what is buffered is read (a reply that
    /// finished, a device whose read channel closed).
    Step pump(QIODevice& device, bool finished);

    /// The bytes read, handed over; the read is empty afterwards.
    std::vector<uint8_t> take();

    /// Lets go of the bytes read. A large buffer is released on a worker
    /// thread: giving gigabytes back to the system takes longer than a frame.
    void discard();

    /// How long one pump() reads, in nanoseconds: it stops at the first
    /// read() that ends past this, and one read() is a small part of it.
    static constexpr qint64 kSliceNs = 1'000'000;
    /// The most one read() call asks the device for: a few tens of
    /// microseconds of copying, even into pages that are touched for the
    /// first time.
    static constexpr qint64 kChunk = qint64{64} << 10;

private:
    struct Ahead;  // the worker's progress, shared with it
    bool Reserve(qint64 needed);
    // Whether the pages up to `end` are ready to be written without a fault
    // (or need not be); sets the worker going when it falls behind.
    bool PagesReady(qint64 end);
    void StopAhead(bool dropUnused);

    qint64 limit_;
    std::vector<uint8_t> bytes_;
    QString error_;
    bool pagesAhead_ = false;
    std::shared_ptr<Ahead> ahead_;
    int waits_ = 0;  // slices in a row that ended on the worker
};

/// A file's bytes as the player's copy of its stream, read from the file
/// opened at the start, so that a later rename or rewrite of its path never
/// mixes two files: the first megabyte at once, the rest in slices from the
/// event loop (each about a millisecond), so that a load of a large file
/// holds the UI thread no longer than the parts it reads. Whatever the
/// player reads ahead of the slices is brought at once (Reach()). A file cut
/// short or failing while it is read ends its stream at the last byte read;
/// the bytes not read are zeros.
class ArrivingFile final : public QObject, public ByteArrival {
public:
    /// Opens `path` and reads its first part; null with `failure` set when
    /// the file cannot be opened or read, null with `failure` empty when it
    /// is over `limit` bytes.
    static std::shared_ptr<ArrivingFile> Open(const QString& path, qint64 limit, QString& failure);
    /// The bytes of an open file device from its position to its end, read
    /// through a handle of its own (the device is left at its end, as a
    /// whole read leaves it); null when the device has no system handle (a
    /// resource), and with `failure` set when its first part cannot be read.
    static std::shared_ptr<ArrivingFile> FromDevice(QFileDevice& device, QString& failure);
    ~ArrivingFile() override;
    ArrivingFile(const ArrivingFile&) = delete;
    ArrivingFile& operator=(const ArrivingFile&) = delete;

    /// The bytes lent to a store, kept alive by `self` (this file).
    static ByteStore::Lent Lend(const std::shared_ptr<ArrivingFile>& self);
    /// The buffer the bytes land in, whole: every byte of the file once it
    /// is read (Reach() or the last slice), zeros where none came.
    QByteArray view() const;

    std::size_t Reach(std::size_t end) override;
    std::size_t Present() const override { return present_; }
    bool Ended() const override { return ended_; }

    /// What is read at once when the file is opened.
    static constexpr qint64 kFirstPart = qint64{1} << 20;
    /// The most one read() call asks for.
    static constexpr qint64 kChunk = qint64{256} << 10;

private:
    ArrivingFile(std::unique_ptr<QFile> file, std::size_t size);
    void ReadTo(std::size_t end, qint64 sliceNs);
    void Go();  // the slices, unless every byte came already
    void End();

    std::unique_ptr<QFile> file_;  // read in order; or, for a device:
    int fd_ = -1;                  // a handle of its own, read at from_ + the bytes so far
    qint64 from_ = 0;
    int failed_ = 0;               // the system's error, once a read failed
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> bytes_;
    std::size_t size_;
    std::size_t present_ = 0;
    bool ended_ = false;
    QTimer slices_;
};

}  // namespace anigif::platform
