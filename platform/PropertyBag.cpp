#include "platform/PropertyBag.h"

#include <cstring>
#include <limits>
#include <unordered_set>

#include "base/AniError.h"

namespace anigif::platform {

// Serialised form of a bag (Contents / FromContents). All integers are
// little-endian; offsets are from the first byte of the contents.
//
//   header, 16 bytes
//     0   4  magic "AGPB"
//     4   u32 format version, 1
//     8   u32 item count
//     12  u32 body length: the number of bytes after the header, exactly
//   then per item, in write order
//         u32 name length, then the name's bytes as written
//         u8  kind (table below)
//         u32 value length, then the value's bytes
//
//   kind  value
//     0   Empty       nothing (length 0)
//     1   Integer     i16
//     2   Long        i32
//     3   Single      the 4 bytes of the IEEE value (bit for bit)
//     4   Boolean     u8, 0 or 1
//     5   String      the text's bytes (the value length is the text length)
//     6   byte array  i32 lower bound, u32 dimension count d (0..60), d x i32 element
//                     counts, then the elements in storage order; their number is the
//                     product of the counts (0 elements and no counts: no array)
//     7   Picture     "GIF " tag, i32 width and i32 height in HIMETRIC, i32 width and
//                     i32 height in pixels, u32 GIF length n, then the n bytes of the GIF
//                     the picture was loaded from; reading loads them again and checks
//                     that the sizes agree
//     8   Nothing     no picture (length 0)
//
// A bag holding one picture under "myGIF" thus has its GIF data at offset 54
// (16 header + 4 + 5 name + 1 kind + 4 length + 24 picture framing) up to the
// last byte, which is where a caller that unwraps a picture's GIF expects it.
//
// A reader accepts exactly what the writer produces: every length is checked
// against the bytes that remain before anything is allocated, each kind's value
// must have its exact length, names are unique without regard to case, and
// nothing may follow the last item. Anything else is a damaged bag.

namespace {

constexpr uint8_t kMagic[4] = {'A', 'G', 'P', 'B'};
constexpr uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 16;
constexpr uint8_t kPictureTag[4] = {'G', 'I', 'F', ' '};
constexpr std::size_t kPictureFraming = 24;
constexpr uint32_t kMaxDims = 60;

enum KindByte : uint8_t {
    kKindEmpty = 0,
    kKindInteger = 1,
    kKindLong = 2,
    kKindSingle = 3,
    kKindBoolean = 4,
    kKindString = 5,
    kKindBytes = 6,
    kKindPicture = 7,
    kKindNothing = 8,
};

[[noreturn]] void RaiseBadFormat(const char* what) {
    throw AniError(kErrInvalidPropertyValue, "PropertyBag", std::string("Invalid property bag: ") + what);
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

template <typename Items>
auto FindName(Items& items, const std::string& name) {
    auto it = items.begin();
    for (; it != items.end(); ++it)
        if (SameName(it->first, name)) break;
    return it;
}

// Element count of an array's shape, or nothing when it does not fit in memory terms.
bool ShapeCount(const std::vector<long>& dims, uint64_t limit, uint64_t& count) {
    count = dims.empty() ? 0 : 1;
    for (long d : dims) {
        if (d < 0) return false;
        if (d != 0 && count > limit / static_cast<uint64_t>(d)) return false;
        count *= static_cast<uint64_t>(d);
    }
    return true;
}

bool FitsInt32(long v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// A value the format can hold; raises before anything is stored otherwise.
void CheckStorable(const Variant& value) {
    if (KindOf(value) == VarKind::String) {
        if (std::get<std::string>(value).size() > std::numeric_limits<uint32_t>::max() - kPictureFraming)
            anigif::RaiseOverflow();
    } else if (KindOf(value) == VarKind::Bytes) {
        const ByteArray& a = std::get<ByteArray>(value);
        if (!FitsInt32(a.lbound) || a.dims.size() > kMaxDims) anigif::RaiseOverflow();
        for (long d : a.dims)
            if (!FitsInt32(d)) anigif::RaiseOverflow();
        uint64_t count = 0;
        if (!ShapeCount(a.dims, std::numeric_limits<uint32_t>::max() / 2, count) || count != a.bytes.size())
            RaiseBadFormat("array shape does not match its bytes");
    } else if (KindOf(value) == VarKind::Picture) {
        const PicturePtr& p = std::get<PicturePtr>(value);
        if (p && p->GifData().size() > std::numeric_limits<uint32_t>::max() / 2) anigif::RaiseOverflow();
    }
}

class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    void U8(uint8_t v) { out_.push_back(v); }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void Raw(const void* p, std::size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out_.insert(out_.end(), b, b + n);
    }
    std::size_t Size() const { return out_.size(); }
    void PatchU32(std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }

private:
    std::vector<uint8_t>& out_;
};

// Reads from a bounded window; every read past its end is a damaged bag.
class Reader {
public:
    Reader(const uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    std::size_t Left() const { return n_ - pos_; }
    const uint8_t* Take(std::size_t n) {
        if (n > Left()) RaiseBadFormat("truncated");
        const uint8_t* at = p_ + pos_;
        pos_ += n;
        return at;
    }
    uint8_t U8() { return *Take(1); }
    uint32_t U32() {
        const uint8_t* b = Take(4);
        return b[0] | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }

private:
    const uint8_t* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
};

uint8_t KindByteOf(const Variant& v) {
    switch (KindOf(v)) {
        case VarKind::Empty: return kKindEmpty;
        case VarKind::Integer: return kKindInteger;
        case VarKind::Long: return kKindLong;
        case VarKind::Single: return kKindSingle;
        case VarKind::Boolean: return kKindBoolean;
        case VarKind::String: return kKindString;
        case VarKind::Bytes: return kKindBytes;
        case VarKind::Picture: return std::get<PicturePtr>(v) ? kKindPicture : kKindNothing;
    }
    return kKindEmpty;
}

void WriteValue(Writer& w, const Variant& v) {
    switch (KindOf(v)) {
        case VarKind::Empty: break;
        case VarKind::Integer: {
            const auto u = static_cast<uint16_t>(std::get<int16_t>(v));
            w.U8(static_cast<uint8_t>(u));
            w.U8(static_cast<uint8_t>(u >> 8));
            break;
        }
        case VarKind::Long: w.I32(std::get<int32_t>(v)); break;
        case VarKind::Single: {
            uint32_t bits;
            const float f = std::get<float>(v);
            std::memcpy(&bits, &f, 4);
            w.U32(bits);
            break;
        }
        case VarKind::Boolean: w.U8(std::get<bool>(v) ? 1 : 0); break;
        case VarKind::String: {
            const std::string& s = std::get<std::string>(v);
            w.Raw(s.data(), s.size());
            break;
        }
        case VarKind::Bytes: {
            const ByteArray& a = std::get<ByteArray>(v);
            w.I32(static_cast<int32_t>(a.lbound));
            w.U32(static_cast<uint32_t>(a.dims.size()));
            for (long d : a.dims) w.I32(static_cast<int32_t>(d));
            w.Raw(a.bytes.data(), a.bytes.size());
            break;
        }
        case VarKind::Picture: {
            const PicturePtr& p = std::get<PicturePtr>(v);
            if (!p) break;
            const std::vector<uint8_t>& gif = p->GifData();
            w.Raw(kPictureTag, 4);
            w.I32(p->Width());
            w.I32(p->Height());
            w.I32(p->PixelWidth());
            w.I32(p->PixelHeight());
            w.U32(static_cast<uint32_t>(gif.size()));
            w.Raw(gif.data(), gif.size());
            break;
        }
    }
}

Variant ReadValue(uint8_t kind, Reader r) {
    const auto exact = [&](std::size_t n) {
        if (r.Left() != n) RaiseBadFormat("value length does not fit its kind");
    };
    switch (kind) {
        case kKindEmpty: exact(0); return Empty{};
        case kKindInteger: {
            exact(2);
            const uint8_t* b = r.Take(2);
            return static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
        }
        case kKindLong: exact(4); return r.I32();
        case kKindSingle: {
            exact(4);
            const uint32_t bits = r.U32();
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        case kKindBoolean: {
            exact(1);
            const uint8_t b = r.U8();
            if (b > 1) RaiseBadFormat("Boolean is neither 0 nor 1");
            return b == 1;
        }
        case kKindString: {
            const std::size_t n = r.Left();
            const uint8_t* b = r.Take(n);
            return std::string(reinterpret_cast<const char*>(b), n);
        }
        case kKindBytes: {
            ByteArray a;
            a.lbound = r.I32();
            const uint32_t d = r.U32();
            if (d > kMaxDims) RaiseBadFormat("too many dimensions");
            if (static_cast<uint64_t>(d) * 4 > r.Left()) RaiseBadFormat("truncated");
            a.dims.resize(d);
            for (uint32_t i = 0; i < d; ++i) a.dims[i] = r.I32();
            uint64_t count = 0;
            if (!ShapeCount(a.dims, r.Left(), count) || count != r.Left())
                RaiseBadFormat("array shape does not match its bytes");
            const uint8_t* b = r.Take(static_cast<std::size_t>(count));
            a.bytes.assign(b, b + count);
            return a;
        }
        case kKindPicture: {
            if (std::memcmp(r.Take(4), kPictureTag, 4) != 0) RaiseBadFormat("unknown picture data");
            const int32_t width = r.I32(), height = r.I32();
            const int32_t pixelWidth = r.I32(), pixelHeight = r.I32();
            const uint32_t n = r.U32();
            exact(n);
            const uint8_t* gif = r.Take(n);
            PicturePtr p = LoadPictureFromBytes(gif, n);
            if (!p) RaiseBadFormat("picture data does not load");
            if (p->Width() != width || p->Height() != height || p->PixelWidth() != pixelWidth ||
                p->PixelHeight() != pixelHeight)
                RaiseBadFormat("picture size does not match its data");
            return p;
        }
        case kKindNothing: exact(0); return PicturePtr{};
        default: RaiseBadFormat("unknown value kind");
    }
}

}  // namespace

Variant PropertyBag::ReadProperty(const std::string& name, const Variant& defaultValue) const {
    const auto it = FindName(items_, name);
    return it == items_.end() ? defaultValue : it->second;
}

void PropertyBag::WriteProperty(const std::string& name, const Variant& value, const Variant& defaultValue) {
    const auto it = FindName(items_, name);
    if (SameValue(value, defaultValue)) {
        // The default is what a reader gets for a missing name, so an earlier
        // stored value must go rather than shadow it.
        if (it != items_.end()) items_.erase(it);
        return;
    }
    CheckStorable(value);
    if (it != items_.end())
        it->second = value;
    else
        items_.emplace_back(name, value);
}

bool PropertyBag::Has(const std::string& name) const { return FindName(items_, name) != items_.end(); }

std::vector<uint8_t> PropertyBag::Contents() const {
    std::vector<uint8_t> out;
    Writer w(out);
    w.Raw(kMagic, 4);
    w.U32(kVersion);
    w.U32(static_cast<uint32_t>(items_.size()));
    w.U32(0);  // body length, patched below
    for (const auto& [name, value] : items_) {
        w.U32(static_cast<uint32_t>(name.size()));
        w.Raw(name.data(), name.size());
        w.U8(KindByteOf(value));
        const std::size_t lengthAt = w.Size();
        w.U32(0);
        WriteValue(w, value);
        w.PatchU32(lengthAt, static_cast<uint32_t>(w.Size() - lengthAt - 4));
    }
    if (out.size() - kHeaderSize > std::numeric_limits<uint32_t>::max()) anigif::RaiseOverflow();
    w.PatchU32(12, static_cast<uint32_t>(out.size() - kHeaderSize));
    return out;
}

PropertyBag PropertyBag::FromContents(const std::vector<uint8_t>& contents) {
    Reader r(contents.data(), contents.size());
    if (contents.size() < kHeaderSize || std::memcmp(r.Take(4), kMagic, 4) != 0) RaiseBadFormat("no bag signature");
    if (r.U32() != kVersion) RaiseBadFormat("unknown version");
    const uint32_t count = r.U32();
    if (r.U32() != r.Left()) RaiseBadFormat("body length does not match");

    PropertyBag bag;
    std::unordered_set<std::string> seen;  // lower-cased names: a damaged bag may hold very many items
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t nameLength = r.U32();
        const uint8_t* nameBytes = r.Take(nameLength);
        std::string name(reinterpret_cast<const char*>(nameBytes), nameLength);
        std::string folded = name;
        for (char& c : folded) c = LowerAscii(c);
        if (!seen.insert(std::move(folded)).second) RaiseBadFormat("duplicate name");
        const uint8_t kind = r.U8();
        const uint32_t valueLength = r.U32();
        Reader value(r.Take(valueLength), valueLength);
        bag.items_.emplace_back(std::move(name), ReadValue(kind, value));
    }
    if (r.Left() != 0) RaiseBadFormat("bytes after the last item");
    return bag;
}

}  // namespace anigif::platform
