// The handle table and the object calls: device contexts, DIB sections,
// brushes, pens, selection, colour tables and the per-DC settings.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include "platform/soft/SoftGdi.h"

namespace anigif::platform {
namespace soft {

namespace {

constexpr COLORREF Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }
constexpr COLORREF kInvalidColour = 0xFFFFFFFF;

// The classic default system colours, by index (0x80000000 | index).
constexpr COLORREF kSystemColours[] = {
    Rgb(192, 192, 192),  // scroll bar
    Rgb(0, 128, 128),    // desktop
    Rgb(0, 0, 128),      // active caption
    Rgb(128, 128, 128),  // inactive caption
    Rgb(192, 192, 192),  // menu
    Rgb(255, 255, 255),  // window
    Rgb(0, 0, 0),        // window frame
    Rgb(0, 0, 0),        // menu text
    Rgb(0, 0, 0),        // window text
    Rgb(255, 255, 255),  // caption text
    Rgb(192, 192, 192),  // active border
    Rgb(192, 192, 192),  // inactive border
    Rgb(128, 128, 128),  // application workspace
    Rgb(0, 0, 128),      // highlight
    Rgb(255, 255, 255),  // highlight text
    Rgb(192, 192, 192),  // button face
    Rgb(128, 128, 128),  // button shadow
    Rgb(128, 128, 128),  // grey text
    Rgb(0, 0, 0),        // button text
    Rgb(192, 192, 192),  // inactive caption text
    Rgb(255, 255, 255),  // button highlight
    Rgb(0, 0, 0),        // 3D dark shadow
    Rgb(223, 223, 223),  // 3D light
    Rgb(0, 0, 0),        // tooltip text
    Rgb(255, 255, 225),  // tooltip background
};

std::unique_ptr<Brush> MakeBrush(COLORREF colour, bool stock) {
    auto b = std::make_unique<Brush>();
    b->colour = colour;
    b->stock = stock;
    return b;
}

std::unique_ptr<Pen> MakePen(int style, int width, COLORREF colour, bool stock) {
    auto p = std::make_unique<Pen>();
    p->style = style;
    p->width = width;
    p->colour = colour;
    p->stock = stock;
    return p;
}

}  // namespace

COLORREF ResolveColour(COLORREF c) {
    if (c & 0x80000000u) {
        const uint32_t index = c & 0x00FFFFFFu;
        return index < std::size(kSystemColours) ? kSystemColours[index] : 0;
    }
    return c & 0x00FFFFFFu;
}

uint8_t NearestIndex(const Dib& dib, uint32_t pixel) {
    const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    uint32_t best = 0;
    long bestDistance = std::numeric_limits<long>::max();
    for (uint32_t i = 0; i < dib.tableSize; ++i) {
        const RGBQUAD& q = dib.table[i];
        const long dr = q.rgbRed - r, dg = q.rgbGreen - g, db = q.rgbBlue - b;
        const long d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0) break;
        }
    }
    return static_cast<uint8_t>(best);
}

TableIndex::TableIndex(const Dib& dib) : dib_(dib) {
    std::fill(std::begin(keys_), std::end(keys_), 0u);
    for (uint32_t i = 0; i < dib.tableSize; ++i) {
        const uint32_t key = PixelFromQuad(dib.table[i]);
        uint32_t slot = Slot(key);
        while (keys_[slot] != 0 && keys_[slot] != key) slot = (slot + 1) & (kSlots - 1);
        if (keys_[slot] == key) continue;  // an earlier entry of the same colour wins
        keys_[slot] = key;
        values_[slot] = static_cast<uint8_t>(i);
    }
}

uint8_t TableIndex::Find(uint32_t pixel) const {
    const uint32_t key = pixel | kOpaque;
    for (uint32_t slot = Slot(key); keys_[slot] != 0; slot = (slot + 1) & (kSlots - 1))
        if (keys_[slot] == key) return values_[slot];
    return NearestIndex(dib_, key);
}

HandleTable::HandleTable() {
    const COLORREF greys[5] = {Rgb(255, 255, 255), Rgb(192, 192, 192), Rgb(128, 128, 128), Rgb(64, 64, 64),
                               Rgb(0, 0, 0)};
    for (int i = 0; i < 5; ++i) stockBrushes_[i] = Add(MakeBrush(greys[i], true));
    whitePen_ = Add(MakePen(PS_SOLID, 1, Rgb(255, 255, 255), true));
    blackPen_ = Add(MakePen(PS_SOLID, 1, 0, true));

    // The 1x1 monochrome bitmap every memory DC starts with; shared, like the classic stock one.
    auto mono = std::make_unique<Dib>();
    mono->width = mono->height = 1;
    mono->bpp = 1;
    mono->stride = 4;
    mono->pixels = static_cast<uint8_t*>(std::calloc(1, 4));
    if (!mono->pixels) throw std::bad_alloc();
    mono->tableSize = 2;
    mono->table[1] = RGBQUAD{255, 255, 255, 0};
    mono->stock = true;
    defaultBitmap_ = Add(std::move(mono));
}

void HandleTable::Count(const GdiObject& o, int delta) {
    if (o.stock) return;
    switch (o.kind) {
        case Kind::Dc: counts_.dcs += delta; break;
        case Kind::Bitmap: counts_.bitmaps += delta; break;
        case Kind::Brush:
        case Kind::Pen:
        case Kind::Section: counts_.others += delta; break;
    }
}

Handle HandleTable::Add(std::unique_ptr<GdiObject> object) {
    const Handle h = next_;
    next_ += 0x10;
    Count(*object, +1);
    objects_.emplace(h, std::move(object));
    return h;
}

GdiObject* HandleTable::Find(Handle h) const {
    const auto it = objects_.find(h);
    return it == objects_.end() ? nullptr : it->second.get();
}

void HandleTable::Remove(Handle h) {
    const auto it = objects_.find(h);
    if (it == objects_.end()) return;
    Count(*it->second, -1);
    objects_.erase(it);
}

HGDIOBJ HandleTable::Stock(int index) const {
    if (index >= WHITE_BRUSH && index <= BLACK_BRUSH) return stockBrushes_[index];
    if (index == 6) return whitePen_;
    if (index == 7) return blackPen_;
    return 0;
}

DrawWindow WindowOf(const Dc& dc, const Dib& dib) {
    DrawWindow w{0, 0, dib.width, dib.height};
    if (dc.clipped) {
        w.x0 = std::max(w.x0, dc.clip.left);
        w.y0 = std::max(w.y0, dc.clip.top);
        w.x1 = std::min(w.x1, dc.clip.right);
        w.y1 = std::min(w.y1, dc.clip.bottom);
    }
    return w;
}

namespace {

// Blocks from which on pixel memory is mapped, and from which on it is laid
// on huge pages (a canvas or a stack of frames, not a small picture); huge
// pages need their 2 MiB alignment, which a mapping of a little more gives.
constexpr std::size_t kMapBytes = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t MappedBytes(std::size_t bytes) { return bytes >= kHugePage ? bytes + kHugePage : bytes; }

std::size_t PageRound(std::size_t bytes) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// Mapped blocks freed are kept, a few and up to a bound, for the next ones:
// pages the process holds already cost a clear, fresh pages from the system
// a fault each and the kernel's clear, several times as much (a store of
// frames is written once, all of it, inside a load). A kept block is marked
// free to the system, which takes its pages back under memory pressure; the
// pages it keeps are written again without a fault.
class KeptBlocks {
public:
    // The smallest kept block of at least `bytes` (and at most twice as
    // many, so that a large block stays for a large request), cut to them
    // and cleared when asked; null when none is kept.
    uint8_t* Take(std::size_t bytes, bool clear) {
        Block b{};
        {
            std::lock_guard lock(mutex_);
            auto best = blocks_.end();
            for (auto it = blocks_.begin(); it != blocks_.end(); ++it)
                if (it->bytes >= bytes && it->bytes / 2 <= bytes && (best == blocks_.end() || it->bytes < best->bytes))
                    best = it;
            if (best == blocks_.end()) return nullptr;
            b = *best;
            blocks_.erase(best);
            held_ -= b.bytes;
        }
        const std::size_t used = PageRound(bytes);
        if (b.bytes > used) munmap(b.at + used, b.bytes - used);
#ifdef MADV_HUGEPAGE
        if (bytes >= kHugePage) madvise(b.at, used, MADV_HUGEPAGE);  // as a fresh block of this size
#endif
        if (clear) std::memset(b.at, 0, bytes);
        return b.at;
    }
    // False when the block is not kept (too large): the caller unmaps it.
    bool Keep(uint8_t* at, std::size_t bytes) {
        bytes = PageRound(bytes);
        if (bytes > kHeldBytes) return false;
#ifdef MADV_FREE
        madvise(at, bytes, MADV_FREE);
#endif
        std::vector<Block> dropped;
        {
            std::lock_guard lock(mutex_);
            blocks_.push_back({at, bytes});
            held_ += bytes;
            // The oldest go first.
            while (held_ > kHeldBytes || blocks_.size() > kBlocks) {
                dropped.push_back(blocks_.front());
                held_ -= blocks_.front().bytes;
                blocks_.erase(blocks_.begin());
            }
        }
        for (const Block& d : dropped) munmap(d.at, d.bytes);
        return true;
    }

private:
    static constexpr std::size_t kHeldBytes = std::size_t{256} << 20;
    static constexpr std::size_t kBlocks = 8;
    struct Block {
        uint8_t* at;
        std::size_t bytes;
    };
    std::mutex mutex_;
    std::vector<Block> blocks_;
    std::size_t held_ = 0;
};

KeptBlocks& Kept() {
    static KeptBlocks* kept = new KeptBlocks;  // outlives every DIB, also those freed at exit
    return *kept;
}

}  // namespace

uint8_t* AllocatePixels(std::size_t bytes, bool clear) {
    if (bytes < kMapBytes) return static_cast<uint8_t*>(clear ? std::calloc(bytes, 1) : std::malloc(bytes));
    if (uint8_t* kept = Kept().Take(bytes, clear)) return kept;
    const std::size_t mapped = MappedBytes(bytes);
    void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (mapped == bytes) return static_cast<uint8_t*>(p);
    // The block starts on the first 2 MiB boundary of the mapping; what lies
    // before it and after its end is given back.
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    if (aligned > start) munmap(p, aligned - start);
    // Cut at a page: the block's own last page stays whole, and the call is refused otherwise.
    const std::uintptr_t end = start + mapped, used = aligned + PageRound(bytes);
    if (end > used) munmap(reinterpret_cast<void*>(used), end - used);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);  // a hint: refused is fine
#endif
    return reinterpret_cast<uint8_t*>(aligned);
}

void FreePixels(uint8_t* pixels, std::size_t bytes) {
    if (pixels == nullptr) return;
    if (bytes < kMapBytes)
        std::free(pixels);
    else if (!Kept().Keep(pixels, bytes))
        munmap(pixels, bytes);
}

uint64_t NewTableVersion() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

HandleTable& Table() {
    static HandleTable table;
    return table;
}

namespace {

Handle NewDc(HandleTable& t, bool screen) {
    auto dc = std::make_unique<Dc>();
    dc->screen = screen;
    dc->brush = t.Stock(WHITE_BRUSH);
    dc->pen = t.DefaultPen();
    if (!screen) dc->bitmap = t.DefaultBitmap();
    for (Handle h : {dc->brush, dc->pen, dc->bitmap})
        if (GdiObject* o = t.Find(h)) ++o->selections;
    return t.Add(std::move(dc));
}

void DropDc(HandleTable& t, Handle h, Dc& dc) {
    for (Handle s : {dc.brush, dc.pen, dc.bitmap})
        if (GdiObject* o = t.Find(s)) --o->selections;
    t.Remove(h);
}

}  // namespace
}  // namespace soft

using soft::Table;

HDC GetDC(HWND) {
    auto& t = Table();
    std::lock_guard lock(t.Mutex());
    return soft::NewDc(t, true);
}

int ReleaseDC(HWND, HDC dc) {
    auto& t = Table();
    std::lock_guard lock(t.Mutex());
    soft::Dc* d = t.GetDc(dc);
    if (!d || !d->screen) return 0;
    soft::DropDc(t, dc, *d);
    return 1;
}

HDC CreateCompatibleDC(HDC dc) {
    auto& t = Table();
    std::lock_guard lock(t.Mutex());
    if (dc != 0 && !t.GetDc(dc)) return 0;
    return soft::NewDc(t, false);
}

bool DeleteDC(HDC dc) {
    auto& t = Table();
    std::lock_guard lock(t.Mutex());
    soft::Dc* d = t.GetDc(dc);
    if (!d || d->screen) return false;
    soft::DropDc(t, dc, *d);
    return true;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, uint32_t usage, void** bits, Handle section,
                         uint32_t offset) {
    if (bits) *bits = nullptr;
    if (usage != DIB_RGB_COLORS || section != 0 || offset != 0) return 0;
    return CreateDIBSectionEx(dc, info, SectionOptions{}, bits);
}

HBITMAP CreateDIBSectionEx(HDC dc, const BITMAPINFO* info, const SectionOptions& options, void** bits) {
    if (bits) *bits = nullptr;
    auto& t = Table();
    std::lock_guard lock(t.Mutex());
    if (!info) return 0;
    if (dc != 0 && !t.GetDc(dc)) return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32) return 0;
    if (h.biCompression != BI_RGB || h.biPlanes != 1 || h.biWidth <= 0) return 0;
    if (h.biHeight == 0 || h.biHeight == std::numeric_limits<int32_t>::min()) return 0;

    const std::size_t width = static_cast<std::size_t>(h.biWidth);
    const std::size_t height = static_cast<std::size_t>(h.biHeight < 0 ? -int64_t{h.biHeight} : h.biHeight);
    // Both factors are below 2^31, so the products fit in 64 bits; the pixel bound keeps them far smaller.
    if (width * height > kMaxDibPixels) return 0;
    const std::size_t stride = options.packedRows && bpp == 8 ? width : ((width * bpp + 31) / 32) * 4;
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(stride, height, &bytes) || bytes > kMaxDibBytes) return 0;

    soft::Section* in = nullptr;
    if (options.section != 0) {
        in = t.Get<soft::Section>(options.section, soft::Kind::Section);
        if (!in || options.offset % 4 != 0 || options.offset > in->block->bytes ||
            bytes > in->block->bytes - options.offset)
            return 0;
    }
    auto dib = std::make_unique<soft::Dib>();
    dib->width = h.biWidth;
    dib->height = static_cast<int32_t>(height);
    dib->bpp = bpp;
    dib->bottomUp = h.biHeight > 0;
    dib->stride = stride;
    if (in) {
        dib->shared = in->block;
        dib->pixels = in->block->at + options.offset;
    } else {
        dib->pixels = soft::AllocatePixels(bytes, !options.uncleared);
    }
    if (!dib->pixels) return 0;
    if (bpp <= 8) {
        dib->tableSize = 1u << bpp;
        const uint32_t used = h.biClrUsed == 0 ? dib->tableSize : std::min(h.biClrUsed, dib->tableSize);
        std::copy_n(info->bmiColors, used, dib->table);
        dib->tableVersion = soft::NewTableVersion();
    }
    void* address = dib->pixels;
    const HBITMAP handle = t.Add(std::move(dib));
    if (bits) *bits = address;
    return handle;
}

Handle CreatePixelSection(std::size_t bytes, bool uncleared, void** bits) {
    if (bits) *bits = nullptr;
    if (bytes == 0 || bytes > kMaxDibBytes) return 0;
    uint8_t* at = soft::AllocatePixels(bytes, !uncleared);
    if (!at) return 0;
    auto section = std::make_unique<soft::Section>();
    section->block = std::make_shared<soft::PixelBlock>(at, bytes);
    auto& t = Table();
    std::lock_guard lock(t.Mutex());
    const Handle handle = t.Add(std::move(section));
    if (bits) *bits = at;
    return handle;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    auto& t = Table();
    std::lock_guard lock(t.Mutex());
    soft::Dc* d = t.GetDc(dc);
    soft::GdiObject* o = t.Find(object);
    if (!d || !o) return 0;
    HGDIOBJ* slot = nullptr;
    switch (o->kind) {
        case soft::Kind::Bitmap:
            // A bitmap draws through one DC at a time; the shared default bitmap is the exception.
            if (d->screen) return 0;
            if (d->bitmap != object && o->selections > 0 && !o->stock) return 0;
            slot = &d->bitmap;
            break;
        case soft::Kind::Brush: slot = &d->brush; break;
        case soft::Kind::Pen: slot = &d->pen; break;
        case soft::Kind::Dc:
        case soft::Kind::Section: return 0;
    }
    const HGDIOBJ previous = *slot;
    if (previous == object) return previous;
    if (soft::GdiObject* old = t.Find(previous)) --old->selections;
    ++o->selections;
    *slot = object;
    return previous;
}

bool DeleteObject(HGDIOBJ object) {
    auto& t = Table();
    std::lock_guard lock(t.Mutex());
    soft::GdiObject* o = t.Find(object);
    if (!o || o->kind == soft::Kind::Dc) return false;
    if (o->stock) return true;
    if (o->selections > 0) return false;
    t.Remove(object);
    return true;
}

HGDIOBJ GetStockObject(int index) {
    auto& t = Table();
    std::lock_guard lock(t.Mutex());
    return t.Stock(index);
}

int GetDIBits(HDC dc, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits, BITMAPINFO* info,
              uint32_t usage) {
    auto& t = Table();
    std::lock_guard lock(t.Mutex());
    const soft::Dib* dib = t.GetDib(bitmap);
    if (!info || !dib || !t.GetDc(dc) || usage != DIB_RGB_COLORS) return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (!bits) {
        h.biWidth = dib->width;
        h.biHeight = dib->bottomUp ? dib->height : -dib->height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<uint16_t>(dib->bpp);
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<uint32_t>(std::min<std::size_t>(dib->stride * dib->height, UINT32_MAX));
        h.biClrUsed = 0;
        std::copy_n(dib->table, dib->tableSize, info->bmiColors);
        return 1;
    }
    // Pixel reads are served in the bitmap's own format only; scan line 0 is the
    // bottom row for a bottom-up request and the top row for a top-down one.
    if (h.biBitCount != dib->bpp || h.biWidth != dib->width || h.biCompression != BI_RGB) return 0;
    if (start >= static_cast<uint32_t>(dib->height)) return 0;
    const uint32_t n = std::min<uint32_t>(lines, static_cast<uint32_t>(dib->height) - start);
    // The caller's rows are padded to four bytes, whatever the section's are.
    auto* out = static_cast<uint8_t*>(bits);
    const std::size_t outStride = (static_cast<std::size_t>(dib->width) * dib->bpp + 31) / 32 * 4;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t scan = static_cast<int32_t>(start + i);
        const int32_t y = h.biHeight > 0 ? dib->height - 1 - scan : scan;
        std::memcpy(out + std::size_t{i} * outStride, dib->Row(y), dib->stride);
    }
    std::copy_n(dib->table, dib->tableSize, info->bmiColors);
    return static_cast<int>(n);
}

namespace {

soft::Dib* TableDib(soft::HandleTable& t, HDC dc) {
    const soft::Dc* d = t.GetDc(dc);
    soft::Dib* dib = d ? t.Surface(*d) : nullptr;
    return dib && dib->tableSize > 0 && !dib->stock ? dib : nullptr;
}

}  // namespace

uint32_t SetDIBColorTable(HDC dc, uint32_t start, uint32_t count, const RGBQUAD* colours) {
    auto& t = Table();
    std::lock_guard lock(t.Mutex());
    soft::Dib* dib = TableDib(t, dc);
    if (!dib || !colours || start >= dib->tableSize) return 0;
    const uint32_t n = std::min(count, dib->tableSize - start);
    std::copy_n(colours, n, dib->table + start);
    dib->tableVersion = soft::NewTableVersion();
    return n;
}

uint32_t GetDIBColorTable(HDC dc, uint32_t start, uint32_t count, RGBQUAD* colours) {
    auto& t = Table();
    std::lock_guard lock(t.Mutex());
    const soft::Dib* dib = TableDib(t, dc);
    if (!dib || !colours || start >= dib->tableSize) return 0;
    const uint32_t n = std::min(count, dib->tableSize - start);
    std::copy_n(dib->table + start, n, colours);
    return n;
}

int SetStretchBltMode(HDC dc, int mode) {
    auto& t = Table();
    std::lock_guard lock(t.Mutex());
    soft::Dc* d = t.GetDc(dc);
    if (!d || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    const int previous = d->stretchMode;
    d->stretchMode = mode;
    return previous;
}

bool SetBrushOrgEx(HDC dc, int x, int y, POINT* old) {
    auto& t = Table();
    std::lock_guard lock(t.Mutex());
    soft::Dc* d = t.GetDc(dc);
    if (!d) return false;
    if (old) *old = d->brushOrigin;
    d->brushOrigin = POINT{x, y};
    return true;
}

namespace {

// The kind of a DC's clip, and its box: the reachable part of its bitmap.
int ClipKind(const soft::HandleTable& t, const soft::Dc& d, RECT* box) {
    const soft::Dib* dib = t.Surface(d);
    soft::DrawWindow w;
    if (dib) {
        w = soft::WindowOf(d, *dib);
    } else if (d.clipped) {
        w = {d.clip.left, d.clip.top, d.clip.right, d.clip.bottom};
    }
    if (w.Empty()) w = {};
    if (box) *box = RECT{w.x0, w.y0, w.x1, w.y1};
    return w.Empty() ? NULLREGION : SIMPLEREGION;
}

}  // namespace

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    auto& t = Table();
    std::lock_guard lock(t.Mutex());
    soft::Dc* d = t.GetDc(dc);
    if (!d) return ERROR_REGION;
    if (d->clipped) {
        d->clip = RECT{std::max(d->clip.left, left), std::max(d->clip.top, top), std::min(d->clip.right, right),
                       std::min(d->clip.bottom, bottom)};
    } else {
        d->clip = RECT{left, top, right, bottom};
        d->clipped = true;
    }
    return ClipKind(t, *d, nullptr);
}

int SelectClipRgn(HDC dc, Handle region) {
    auto& t = Table();
    std::lock_guard lock(t.Mutex());
    soft::Dc* d = t.GetDc(dc);
    if (!d || region != 0) return ERROR_REGION;
    d->clipped = false;
    d->clip = RECT{0, 0, 0, 0};
    return ClipKind(t, *d, nullptr);
}

int GetClipBox(HDC dc, RECT* rect) {
    auto& t = Table();
    std::lock_guard lock(t.Mutex());
    const soft::Dc* d = t.GetDc(dc);
    if (!d || !rect) return ERROR_REGION;
    return ClipKind(t, *d, rect);
}

namespace {

// Sets one of a DC's two conversion colours and returns the one it replaces.
COLORREF ExchangeColour(HDC dc, COLORREF soft::Dc::*which, COLORREF colour) {
    auto& t = Table();
    std::lock_guard lock(t.Mutex());
    soft::Dc* d = t.GetDc(dc);
    if (!d) return soft::kInvalidColour;
    const COLORREF previous = d->*which;
    d->*which = colour;
    return previous;
}

}  // namespace

COLORREF SetBkColor(HDC dc, COLORREF colour) { return ExchangeColour(dc, &soft::Dc::bkColour, colour); }

COLORREF SetTextColor(HDC dc, COLORREF colour) { return ExchangeColour(dc, &soft::Dc::textColour, colour); }

HBRUSH CreateSolidBrush(COLORREF colour) {
    auto& t = Table();
    std::lock_guard lock(t.Mutex());
    return t.Add(soft::MakeBrush(colour, false));
}

HPEN CreatePen(int style, int width, COLORREF colour) {
    if (style < PS_SOLID || style > 5) return 0;  // solid, dash, dot, dash-dot, dash-dot-dot, null
    auto& t = Table();
    std::lock_guard lock(t.Mutex());
    return t.Add(soft::MakePen(style, std::max(width, 1), colour, false));
}

GdiCounts GdiObjectCounts() {
    auto& t = Table();
    std::lock_guard lock(t.Mutex());
    return t.Counts();
}

}  // namespace anigif::platform
