#pragma once
/// @file
/// BoundedRead: the bytes of one read (a download, a device) gathered as they
/// arrive, straight into the one buffer the player will keep, and never past
/// a limit.
///
/// Its owner calls pump() from the event loop whenever the source may have
/// more (its readyRead(), a zero-time timer while pump() says More); each call
/// reads for a slice of a few milliseconds at most, so that a fast or endless
/// source never holds the event loop up. A source that announces its size
/// (Content-Length, a file's size) has its buffer reserved once, or is refused
/// at once when the size is over the limit. Without a size the buffer doubles
/// up to a few megabytes and then takes the limit's worth of address space in
/// one step: no later growth copies what was read, and pages are only used as
/// bytes land on them. take() hands the buffer over as it is (the player keeps
/// it as its copy of the stream).

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <vector>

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
    };

    /// A read of at most `limit` bytes.
    explicit BoundedRead(qint64 limit);
    ~BoundedRead();
    BoundedRead(BoundedRead&&) = default;
    BoundedRead& operator=(BoundedRead&&) = default;

    qint64 limit() const { return limit_; }
    qint64 received() const { return static_cast<qint64>(bytes_.size()); }
    QString error() const { return error_; }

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

    /// How long one pump() reads at most, in milliseconds.
    static constexpr int kSliceMs = 2;
    /// The most one read() call asks the device for.
    static constexpr qint64 kChunk = qint64{128} << 10;

private:
    bool Reserve(qint64 needed);

    qint64 limit_;
    std::vector<uint8_t> bytes_;
    QString error_;
};

}  // namespace anigif::platform
