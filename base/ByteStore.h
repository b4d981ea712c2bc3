#pragma once
/// @file
/// The storage of a stream's bytes (GifBytes): indexed lo..hi and checked like
/// BoundedArray<uint8_t>, but the bytes are either the store's own or lent by a
/// keeper that holds them unchanged for as long as any store refers to them (a
/// toolkit's shared byte array, say). A large load is then read where it lies
/// instead of being copied first. Lent bytes are never written: the one write
/// access, MutableAt(), makes them the store's own first.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/AniError.h"

namespace anigif {

/// GifBytes' storage: the store's own bytes or bytes lent by a keeper.
class ByteStore {
public:
    /// Bytes that `keeper` owns and keeps unchanged while it lives.
    struct Lent {
        std::shared_ptr<const void> keeper;  ///< holds the bytes alive and unchanged
        const uint8_t* data = nullptr;       ///< the first byte
        std::size_t size = 0;                ///< the number of bytes
    };

    /// Not dimensioned: Empty() until Redim(), Assign() or Lend().
    ByteStore() = default;
    /// The same bytes: a copy of its own ones, a share of lent ones.
    ByteStore(const ByteStore& other)
        : own_(other.own_), keeper_(other.keeper_), size_(other.size_), lo_(other.lo_), allocated_(other.allocated_) {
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
        : own_(std::move(other.own_)), keeper_(std::move(other.keeper_)), data_(other.data_), size_(other.size_),
          lo_(other.lo_), allocated_(other.allocated_) {
        other.Erase();
    }
    /// Takes the bytes over; `other` is Empty() afterwards.
    ByteStore& operator=(ByteStore&& other) noexcept {
        if (this == &other) return *this;
        own_ = std::move(other.own_);
        keeper_ = std::move(other.keeper_);
        data_ = other.data_;
        size_ = other.size_;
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
        data_ = nullptr;
        size_ = 0;
        lo_ = 0;
        allocated_ = false;
    }
    /// Takes ownership of a ready-made vector as bytes lo.. .
    void Assign(long lo, std::vector<uint8_t> v) {
        keeper_.reset();
        own_ = std::move(v);
        data_ = own_.data();
        size_ = static_cast<long>(own_.size());
        lo_ = lo;
        allocated_ = true;
    }
    /// Refers to lent bytes as bytes lo.. ; the keeper's share lives as long as this.
    void Lend(long lo, Lent bytes) {
        own_ = {};
        keeper_ = std::move(bytes.keeper);
        data_ = bytes.data;
        size_ = static_cast<long>(bytes.size);
        lo_ = lo;
        allocated_ = true;
    }

    /// Byte i; raises the out-of-range error outside LBound()..UBound().
    const uint8_t& operator()(long i) const { return data_[Offset(i)]; }
    /// The first byte, for bulk reads; callers check the range first (CheckRange()).
    const uint8_t* Data() const noexcept { return data_; }
    /// Byte i by address, index checked.
    const uint8_t* At(long i) const { return data_ + Offset(i); }
    /// Byte i by address for writing, index checked; lent bytes become the store's own copy first.
    uint8_t* MutableAt(long i) {
        const std::size_t offset = Offset(i);
        if (keeper_) Assign(lo_, std::vector<uint8_t>(data_, data_ + size_));
        return own_.data() + offset;
    }
    /// Raises unless bytes i..i+n-1 all exist.
    void CheckRange(long i, long n) const {
        if (n < 0 || i < lo_ || n > Count() || i - lo_ > Count() - n) RaiseOutOfRange();
    }
    /// A copy of the bytes in index order.
    std::vector<uint8_t> Vector() const { return std::vector<uint8_t>(data_, data_ + size_); }

private:
    std::size_t Offset(long i) const {
        if (i < lo_ || i > UBound()) RaiseOutOfRange();
        return static_cast<std::size_t>(i - lo_);
    }
    std::vector<uint8_t> own_;
    std::shared_ptr<const void> keeper_;
    const uint8_t* data_ = nullptr;
    long size_ = 0;
    long lo_ = 0;
    bool allocated_ = false;
};

}  // namespace anigif
