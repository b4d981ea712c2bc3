#pragma once
/// @file
/// The storage of a stream's bytes (GifBytes): indexed lo..hi and checked like
/// BoundedArray<uint8_t>, but the bytes are either the store's own or lent by a
/// keeper that holds them unchanged for as long as any store refers to them (a
/// toolkit's shared byte array, say). A large load is then read where it lies
/// instead of being copied first. Lent bytes are never written: the one write
/// access, MutableAt(), makes them the store's own first.
///
/// Lent bytes may still be arriving (a file read a slice at a time between
/// the event loop's passes): the store then knows how many are there from the
/// start, and a read past them has the arrival bring them at once. A source
/// that ends short (cut while it was read, a read error) ends the stream
/// there: Count() shrinks to the bytes that came, as if the stream had been
/// that long, and what lay past them is out of range.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/AniError.h"

namespace anigif {

/// Bytes still coming in after a store refers to them, from the start on.
class ByteArrival {
public:
    virtual ~ByteArrival() = default;
    /// Brings at once whatever of the first `end` bytes is not there yet and
    /// returns how many are there from the start: `end` or more, or fewer
    /// when the source ended short of them, and then never more.
    virtual std::size_t Reach(std::size_t end) = 0;
    /// How many bytes are there from the start now, without reading more.
    virtual std::size_t Present() const = 0;
    /// Whether the source has ended (every byte came, or it ended short).
    virtual bool Ended() const = 0;
};

/// GifBytes' storage: the store's own bytes or bytes lent by a keeper.
class ByteStore {
public:
    /// Bytes that `keeper` owns and keeps unchanged while it lives.
    struct Lent {
        std::shared_ptr<const void> keeper;  ///< holds the bytes alive and unchanged
        const uint8_t* data = nullptr;       ///< the first byte
        std::size_t size = 0;                ///< the number of bytes
        ByteArrival* arrival = nullptr;      ///< when they are still coming: the keeper keeps it alive
    };

    /// Not dimensioned: Empty() until Redim(), Assign() or Lend().
    ByteStore() = default;
    /// The same bytes: a copy of its own ones, a share of lent ones.
    ByteStore(const ByteStore& other) {
        other.Complete();  // a copy holds every byte: arriving ones are brought first
        own_ = other.own_;
        keeper_ = other.keeper_;
        size_ = other.size_;
        present_ = other.present_;
        lo_ = other.lo_;
        allocated_ = other.allocated_;
        data_ = keeper_ ? other.data_ : own_.data();
    }
    /// The same bytes: a copy of its own ones, a share of lent ones.
    ByteStore& operator=(const ByteStore& other) {
        if (this != &other) *this = ByteStore(other);
        return *this;
    }
    /// Takes the bytes over; `other` is Empty() afterwards. (A moved vector
    /// keeps its buffer, so the bytes stay where they are for either kind.)
    ByteStore(ByteStore&& other) noexcept
        : own_(std::move(other.own_)), keeper_(std::move(other.keeper_)), arrival_(other.arrival_),
          data_(other.data_), size_(other.size_), present_(other.present_), lo_(other.lo_), allocated_(other.allocated_) {
        other.Erase();
    }
    /// Takes the bytes over; `other` is Empty() afterwards.
    ByteStore& operator=(ByteStore&& other) noexcept {
        if (this == &other) return *this;
        own_ = std::move(other.own_);
        keeper_ = std::move(other.keeper_);
        arrival_ = other.arrival_;
        data_ = other.data_;
        size_ = other.size_;
        present_ = other.present_;
        lo_ = other.lo_;
        allocated_ = other.allocated_;
        other.Erase();
        return *this;
    }
    /// Lets go of the bytes (its share of lent ones).
    ~ByteStore() = default;

    /// True until the store is first dimensioned, and after Erase().
    bool Empty() const noexcept { return !allocated_; }
    /// Lower bound.
    long LBound() const { return lo_; }
    /// Upper bound; an empty store reports lo - 1 (so Count() is 0).
    long UBound() const { return lo_ + size_ - 1; }
    /// Number of bytes.
    long Count() const noexcept { return size_; }
    /// Whether the bytes are lent by a keeper rather than the store's own.
    bool IsLent() const noexcept { return keeper_ != nullptr; }
    /// Whether every byte is there (or the source ended short), without
    /// reading more: false only while lent bytes are still arriving.
    bool Arrived() const {
        if (arrival_ != nullptr && arrival_->Ended()) Complete();
        return arrival_ == nullptr;
    }
    /// Brings every byte still arriving; Count() is final afterwards.
    void Complete() const {
        if (arrival_ != nullptr) Bring(static_cast<std::size_t>(size_));
    }

    /// Own storage lo..hi, zero-filled; raises when hi < lo - 1.
    void Redim(long lo, long hi) {
        if (hi < lo - 1) RaiseOutOfRange();
        std::vector<uint8_t> zeros(static_cast<std::size_t>(hi - lo + 1));
        Assign(lo, std::move(zeros));
    }
    /// Lets go of the bytes (the keeper's share too); Empty() again.
    void Erase() noexcept {
        own_.clear();
        own_.shrink_to_fit();
        keeper_.reset();
        arrival_ = nullptr;
        data_ = nullptr;
        size_ = 0;
        present_ = 0;
        lo_ = 0;
        allocated_ = false;
    }
    /// Takes ownership of a ready-made vector as bytes lo.. .
    void Assign(long lo, std::vector<uint8_t> v) {
        keeper_.reset();
        arrival_ = nullptr;
        own_ = std::move(v);
        data_ = own_.data();
        size_ = static_cast<long>(own_.size());
        present_ = size_;
        lo_ = lo;
        allocated_ = true;
    }
    /// Refers to lent bytes as bytes lo.. ; the keeper's share lives as long as this.
    void Lend(long lo, Lent bytes) {
        own_ = {};
        keeper_ = std::move(bytes.keeper);
        arrival_ = bytes.arrival;
        data_ = bytes.data;
        size_ = static_cast<long>(bytes.size);
        present_ = size_;
        lo_ = lo;
        allocated_ = true;
        if (arrival_ != nullptr) {
            present_ = 0;
            Bring(0);
        }
    }

    /// Byte i; raises the out-of-range error outside LBound()..UBound().
    const uint8_t& operator()(long i) const { return data_[Offset(i)]; }
    /// The first byte, for bulk reads; callers check the range first (CheckRange()).
    const uint8_t* Data() const noexcept { return data_; }
    /// Byte i by address, index checked.
    const uint8_t* At(long i) const { return data_ + Offset(i); }
    /// Byte i by address for writing, index checked; lent bytes become the store's own copy first.
    uint8_t* MutableAt(long i) {
        Complete();
        const std::size_t offset = Offset(i);
        if (keeper_) Assign(lo_, std::vector<uint8_t>(data_, data_ + size_));
        return own_.data() + offset;
    }
    /// Raises unless bytes i..i+n-1 all exist.
    void CheckRange(long i, long n) const {
        if (arrival_ != nullptr && n > 0 && i >= lo_ && i - lo_ <= size_ - n && i - lo_ + n > present_)
            Bring(static_cast<std::size_t>(i - lo_ + n));
        if (n < 0 || i < lo_ || n > Count() || i - lo_ > Count() - n) RaiseOutOfRange();
    }
    /// A copy of the bytes in index order.
    std::vector<uint8_t> Vector() const {
        Complete();
        return std::vector<uint8_t>(data_, data_ + size_);
    }

private:
    std::size_t Offset(long i) const {
        if (i < lo_ || i - lo_ >= present_) Arrive(i);
        return static_cast<std::size_t>(i - lo_);
    }
    // Byte i is not there yet, or not at all: brought, or out of range.
    void Arrive(long i) const {
        if (i < lo_ || i > UBound() || arrival_ == nullptr) RaiseOutOfRange();
        Bring(static_cast<std::size_t>(i - lo_) + 1);
        if (i - lo_ >= present_) RaiseOutOfRange();
    }
    // Has the arrival bring the first `end` bytes; a source that ended
    // short of them ends the stream where it stopped.
    void Bring(std::size_t end) const {
        const std::size_t there = arrival_->Reach(end);
        const bool ended = there < end || arrival_->Ended();
        if (ended && there < static_cast<std::size_t>(size_)) size_ = static_cast<long>(there);
        present_ = static_cast<long>(std::min(there, static_cast<std::size_t>(size_)));
        if (present_ == size_) arrival_ = nullptr;  // all there: reads go straight to the bytes
    }
    std::vector<uint8_t> own_;
    std::shared_ptr<const void> keeper_;
    // The store's view of bytes still arriving changes as they come, also
    // through its const readers (a read past them brings them).
    mutable ByteArrival* arrival_ = nullptr;
    const uint8_t* data_ = nullptr;
    mutable long size_ = 0;
    mutable long present_ = 0;  // bytes there from the start; size_ once all came
    long lo_ = 0;
    bool allocated_ = false;
};

}  // namespace anigif
