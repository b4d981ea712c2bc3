#pragma once
/// @file
/// Arrays that carry their own lower and upper bounds, as the player's tables do
/// (FrameTable from 1, colourTables as (0..256, 0..t), GifBytes from 1). Every
/// index is checked and raises the out-of-range error; re-dimensioning either
/// starts afresh (zero-filled) or keeps the contents that still fit.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "base/AniError.h"

namespace anigif {

/// A one-dimensional array indexed lo..hi; every index checked.
template <typename T>
class BoundedArray {
public:
    /// Not dimensioned: Empty() until Redim() or Assign().
    BoundedArray() = default;
    /// Elements lo..hi, value-initialised.
    BoundedArray(long lo, long hi) { Redim(lo, hi); }

    /// True until the array is first dimensioned, and after Erase().
    bool Empty() const noexcept { return !allocated_; }
    /// Lower bound.
    long LBound() const { return lo_; }
    /// Upper bound; an empty array reports lo - 1 (so Count() is 0).
    long UBound() const { return lo_ + static_cast<long>(data_.size()) - 1; }
    /// Number of elements.
    long Count() const noexcept { return static_cast<long>(data_.size()); }

    /// New storage, every element value-initialised; raises when hi < lo - 1.
    void Redim(long lo, long hi) {
        if (hi < lo - 1) RaiseOutOfRange();
        data_.assign(static_cast<std::size_t>(hi - lo + 1), T{});
        lo_ = lo;
        allocated_ = true;
    }
    /// Keeps the elements whose index survives; the lower bound must stay.
    void RedimPreserve(long lo, long hi) {
        if (hi < lo - 1) RaiseOutOfRange();
        if (allocated_ && lo != lo_) RaiseOutOfRange();
        data_.resize(static_cast<std::size_t>(hi - lo + 1), T{});
        lo_ = lo;
        allocated_ = true;
    }
    /// Frees the storage; the array is Empty() again.
    void Erase() noexcept {
        data_.clear();
        data_.shrink_to_fit();
        lo_ = 0;
        allocated_ = false;
    }
    /// Takes ownership of a ready-made vector as elements lo.. .
    void Assign(long lo, std::vector<T> v) {
        data_ = std::move(v);
        lo_ = lo;
        allocated_ = true;
    }

    /// Element i; raises the out-of-range error outside LBound()..UBound().
    T& operator()(long i) { return data_[Offset(i)]; }
    /// Element i; raises the out-of-range error outside LBound()..UBound().
    const T& operator()(long i) const { return data_[Offset(i)]; }

    /// The first element, for bulk copies; callers check the range first (CheckRange()).
    T* Data() noexcept { return data_.data(); }
    /// The first element, for bulk copies; callers check the range first (CheckRange()).
    const T* Data() const noexcept { return data_.data(); }
    /// Element i by address, index checked.
    T* At(long i) { return data_.data() + Offset(i); }
    /// Element i by address, index checked.
    const T* At(long i) const { return data_.data() + Offset(i); }
    /// Raises unless elements i..i+n-1 all exist.
    void CheckRange(long i, long n) const {
        if (n < 0 || i < lo_ || n > Count() || i - lo_ > Count() - n) RaiseOutOfRange();
    }
    /// The elements in index order.
    const std::vector<T>& Vector() const noexcept { return data_; }

private:
    std::size_t Offset(long i) const {
        if (i < lo_ || i > UBound()) RaiseOutOfRange();
        return static_cast<std::size_t>(i - lo_);
    }
    std::vector<T> data_;
    long lo_ = 0;
    bool allocated_ = false;
};

/// Two-dimensional (entry, table) array with both lower bounds fixed at
/// construction of the shape; RedimPreserve() may change only the last bound,
/// keeping every earlier table.
template <typename T>
class BoundedArray2D {
public:
    /// True until the array is first dimensioned, and after Erase().
    bool Empty() const noexcept { return !allocated_; }
    /// Lower bound of dimension 1 (entries) or 2 (tables).
    long LBound(int dim) const { return dim == 1 ? lo1_ : lo2_; }
    /// Upper bound of dimension 1 (entries) or 2 (tables).
    long UBound(int dim) const { return dim == 1 ? lo1_ + n1_ - 1 : lo2_ + n2_ - 1; }

    /// New storage of (lo1..hi1, lo2..hi2), value-initialised.
    void Redim(long lo1, long hi1, long lo2, long hi2) {
        if (hi1 < lo1 - 1 || hi2 < lo2 - 1) RaiseOutOfRange();
        lo1_ = lo1;
        lo2_ = lo2;
        n1_ = hi1 - lo1 + 1;
        n2_ = hi2 - lo2 + 1;
        data_.assign(static_cast<std::size_t>(n1_ * n2_), T{});
        allocated_ = true;
    }
    /// Changes the last upper bound, keeping every table that survives; any
    /// other change of shape raises the out-of-range error.
    void RedimPreserve(long lo1, long hi1, long lo2, long hi2) {
        if (!allocated_) return Redim(lo1, hi1, lo2, hi2);
        if (lo1 != lo1_ || hi1 != lo1_ + n1_ - 1 || lo2 != lo2_ || hi2 < lo2 - 1) RaiseOutOfRange();
        n2_ = hi2 - lo2 + 1;
        data_.resize(static_cast<std::size_t>(n1_ * n2_), T{});
    }
    /// Frees the storage; the array is Empty() again.
    void Erase() noexcept {
        data_.clear();
        data_.shrink_to_fit();
        n1_ = n2_ = 0;
        allocated_ = false;
    }

    /// Entry i of table j; both indices checked.
    T& operator()(long i, long j) { return data_[Offset(i, j)]; }
    /// Entry i of table j; both indices checked.
    const T& operator()(long i, long j) const { return data_[Offset(i, j)]; }
    /// Table j, which is contiguous: entries lo1..hi1 of table j.
    T* Column(long j) { return data_.data() + Offset(lo1_, j); }
    /// Table j, which is contiguous: entries lo1..hi1 of table j.
    const T* Column(long j) const { return data_.data() + Offset(lo1_, j); }

private:
    std::size_t Offset(long i, long j) const {
        if (i < lo1_ || i >= lo1_ + n1_ || j < lo2_ || j >= lo2_ + n2_) RaiseOutOfRange();
        return static_cast<std::size_t>((j - lo2_) * n1_ + (i - lo1_));
    }
    std::vector<T> data_;
    long lo1_ = 0, lo2_ = 0, n1_ = 0, n2_ = 0;
    bool allocated_ = false;
};

}  // namespace anigif
