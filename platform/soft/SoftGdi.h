#pragma once
// Inside of the software drawing services: the objects behind the handles,
// the handle table that owns them, and the pixel helpers shared by the blits,
// the fills and the picture renderer. Not part of the public interface.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/Gdi.h"

namespace anigif::platform::soft {

enum class Kind : uint8_t { Dc, Bitmap, Brush, Pen, Section };

struct GdiObject {
    explicit GdiObject(Kind k) : kind(k) {}
    virtual ~GdiObject() = default;
    Kind kind;
    bool stock = false;
    int selections = 0;  // how many DCs hold this object selected
};

// Zeroed pixel memory for a DIB section. Large blocks are mapped from the
// system, whose pages are zero until first written and are only then made:
// a store whose first frame is drawn first touches that frame's pages alone,
// and no block is ever cleared by hand only to be overwritten. Blocks of a
// huge page or more ask for huge pages, which take far fewer faults to fill.
// With `clear` false the memory holds whatever it held: a block kept from a
// freed DIB is then handed on without its clear.
uint8_t* AllocatePixels(std::size_t bytes, bool clear = true);
void FreePixels(uint8_t* pixels, std::size_t bytes);

// A block of pixel memory that the DIB sections made on it share; the last
// of them (or the section object itself) to go frees it.
struct PixelBlock {
    PixelBlock(uint8_t* at, std::size_t bytes) : at(at), bytes(bytes) {}
    ~PixelBlock() { FreePixels(at, bytes); }
    PixelBlock(const PixelBlock&) = delete;
    PixelBlock& operator=(const PixelBlock&) = delete;
    uint8_t* const at;
    const std::size_t bytes;
};

// Pixel memory for several DIB sections (CreatePixelSection).
struct Section final : GdiObject {
    Section() : GdiObject(Kind::Section) {}
    std::shared_ptr<PixelBlock> block;
};

// A DIB section. Pixel memory is owned here and zero-initialised unless made
// uncleared, or lies in a section's block that it shares; rows are `stride`
// bytes apart in memory, stored bottom-up unless created top-down.
struct Dib final : GdiObject {
    Dib() : GdiObject(Kind::Bitmap) {}
    ~Dib() override {
        if (!shared) FreePixels(pixels, stride * static_cast<std::size_t>(height));
    }
    Dib(const Dib&) = delete;
    Dib& operator=(const Dib&) = delete;

    int32_t width = 0;
    int32_t height = 0;
    int bpp = 0;
    bool bottomUp = true;
    std::size_t stride = 0;
    uint8_t* pixels = nullptr;
    std::shared_ptr<PixelBlock> shared;  // the section's block the pixels lie in, if any
    uint32_t tableSize = 0;  // 2^bpp for 1 and 8 bits, 0 otherwise
    RGBQUAD table[256] = {};
    // Which contents the table holds: a number no other table of any DIB
    // ever had (NewTableVersion), so the lookups made from it can be kept.
    uint64_t tableVersion = 0;

    // Memory of logical row y, y = 0 being the top row.
    uint8_t* Row(int32_t y) const {
        const std::size_t r = static_cast<std::size_t>(bottomUp ? height - 1 - y : y);
        return pixels + r * stride;
    }
};

struct Brush final : GdiObject {
    Brush() : GdiObject(Kind::Brush) {}
    COLORREF colour = 0;
};

struct Pen final : GdiObject {
    Pen() : GdiObject(Kind::Pen) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF colour = 0;
};

struct Dc final : GdiObject {
    Dc() : GdiObject(Kind::Dc) {}
    bool screen = false;     // from GetDC: no drawing surface of its own
    HBITMAP bitmap = 0;
    HBRUSH brush = 0;
    HPEN pen = 0;
    int stretchMode = BLACKONWHITE;
    POINT brushOrigin{0, 0};
    COLORREF bkColour = 0x00FFFFFF;
    COLORREF textColour = 0x00000000;
    // The clip rectangle, right and bottom edges excluded; none while unclipped.
    bool clipped = false;
    RECT clip{0, 0, 0, 0};
};

// The part of a DC's bitmap that drawing reaches: the bitmap, narrowed by the
// clip rectangle when there is one. Empty (x0 >= x1 or y0 >= y1) when nothing is.
struct DrawWindow {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
};
DrawWindow WindowOf(const Dc& dc, const Dib& dib);

// A number for a colour table's new contents, never handed out before.
uint64_t NewTableVersion();

// Owner of every object. Handles are never reused, so a stale handle finds
// nothing instead of someone else's object. One mutex guards the whole table;
// each public call takes it once and resolves its handles once.
class HandleTable {
public:
    HandleTable();

    std::mutex& Mutex() { return mutex_; }

    Handle Add(std::unique_ptr<GdiObject> object);
    GdiObject* Find(Handle h) const;
    template <typename T>
    T* Get(Handle h, Kind k) const {
        GdiObject* o = Find(h);
        return o && o->kind == k ? static_cast<T*>(o) : nullptr;
    }
    Dc* GetDc(Handle h) const { return Get<Dc>(h, Kind::Dc); }
    Dib* GetDib(Handle h) const { return Get<Dib>(h, Kind::Bitmap); }
    // The bitmap a memory DC draws into, or null for a screen DC.
    Dib* Surface(const Dc& dc) const { return dc.screen ? nullptr : GetDib(dc.bitmap); }
    void Remove(Handle h);

    HGDIOBJ Stock(int index) const;
    HBITMAP DefaultBitmap() const { return defaultBitmap_; }
    HPEN DefaultPen() const { return blackPen_; }
    GdiCounts Counts() const { return counts_; }

private:
    void Count(const GdiObject& o, int delta);

    mutable std::mutex mutex_;
    std::unordered_map<Handle, std::unique_ptr<GdiObject>> objects_;
    Handle next_ = 0x10000;
    GdiCounts counts_;
    HGDIOBJ stockBrushes_[5] = {};
    HPEN whitePen_ = 0;
    HPEN blackPen_ = 0;
    HBITMAP defaultBitmap_ = 0;
};

HandleTable& Table();

// Colours inside the raster code are 32-bit values with the memory layout of
// a 32-bit pixel: blue, green, red, reserved (0xAARRGGBB read little-endian).
inline constexpr uint32_t kOpaque = 0xFF000000u;

// A COLORREF as it is drawn: system colours (0x80000000 | index) resolve to
// the classic defaults, palette-relative flags are dropped.
COLORREF ResolveColour(COLORREF c);
inline uint32_t PixelFromColorref(COLORREF c) {
    c = ResolveColour(c);
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF) | kOpaque;
}
inline uint32_t PixelFromQuad(const RGBQUAD& q) {
    return q.rgbBlue | (uint32_t{q.rgbGreen} << 8) | (uint32_t{q.rgbRed} << 16) | kOpaque;
}
// Index of the table entry equal to the colour (lowest first), else the nearest.
uint8_t NearestIndex(const Dib& dib, uint32_t pixel);

// NearestIndex for many colours against one table: the table's colours are
// hashed once, so an equal entry is found without a scan; only a colour the
// table lacks falls back to the nearest-entry search.
class TableIndex {
public:
    explicit TableIndex(const Dib& dib);
    uint8_t Find(uint32_t pixel) const;

private:
    static constexpr uint32_t kSlots = 512;  // at least twice the largest table
    static uint32_t Slot(uint32_t key) { return (key * 0x9E3779B1u) >> 23; }
    const Dib& dib_;
    uint32_t keys_[kSlots];  // colour | kOpaque, 0 for an empty slot
    uint8_t values_[kSlots];
};

}  // namespace anigif::platform::soft
