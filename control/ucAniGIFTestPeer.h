#pragma once
// The one way into a player's private state from outside the control: tests,
// benchmarks, fuzzers and the tools that check what a player shows (the frame
// capture) read the state through these static functions, and the engine's
// tests drive a few private steps directly. Nothing here is part of the
// installed interface; an application uses ucAniGIF.h alone.

#include <cstdint>
#include <utility>
#include <vector>

#include "control/TimerRouting.h"
#include "control/ucAniGIF.h"

namespace anigif {

struct ucAniGIFTestPeer {
    // ---- Read-only views ----
    // The table and the image's size whole, as a property reads them.
    static const BoundedArray<FrameRecord>& Frames(const ucAniGIF& c) {
        c.WholeTable();
        return c.FrameTable;
    }
    static const ImageInfo& Info(const ucAniGIF& c) {
        c.WholeTable();
        return c.imageInfo;
    }
    static const StripSurface& Strip(const ucAniGIF& c) { return c.frameStrip; }
    static const CanvasSurface& Canvas(const ucAniGIF& c) { return c.canvas; }
    static const ByteStore& SourceBytes(const ucAniGIF& c) { return c.GifBytes; }
    static const ColourTables& Tables(const ucAniGIF& c) { return c.colourTables; }
    // False while the parse has stopped after frame 1, the rest of the stream not walked yet.
    static bool ParsedWhole(const ucAniGIF& c) { return !c.parseRest.stopped; }
    // True while frames 2..n wait for the deferred second build pass.
    static bool HasPendingBuild(const ucAniGIF& c) { return c.HasPendingBuild(); }
    // True while that pass runs in slices between the frame ticks.
    static bool BuildsInSlices(const ucAniGIF& c) { return c.buildSlicing; }
    // The rest of a pending build at once, as a command that needs every frame runs it.
    static void CompleteDeferredBuild(ucAniGIF& c) { c.CompleteDeferredBuild(); }
    // The id of the frame timer, on the player's window (the slices have one of their own).
    static uintptr_t FrameTimerId(const ucAniGIF& c) { return c.TimerId(); }
    static int32_t PlayState(const ucAniGIF& c) { return c.playState; }
    static int16_t LoopsDone(const ucAniGIF& c) { return c.loopsDone; }
    static int32_t RawMirrorMode(const ucAniGIF& c) { return c.mirrorMode; }
    // Frames past the pixel budget are kept compressed and decoded as shown.
    static bool DecodesOnShow(const ucAniGIF& c) { return c.decodeOnShow; }
    // The budget a load counts its pixel memory against (kPixelMemoryBudget
    // unless a test or benchmark sets a smaller one before loading).
    static void SetPixelBudget(ucAniGIF& c, int64_t bytes) { c.pixelBudget = bytes; }
    // The pixel memory the load's surfaces hold, as it counted it against the budget.
    static int64_t PixelBytes(const ucAniGIF& c) { return c.pixelBytes; }
    // Colour indices of frame k as the store holds them, rows top to bottom
    // (mirrored when the player is); empty while the frame is not in the store.
    // Frames not built yet read as the zeros their rows hold.
    static std::vector<uint8_t> FrameIndices(const ucAniGIF& c, int32_t k) {
        c.WholeTable();
        const FrameRecord& f = c.FrameTable(k);
        if (c.frameReach.Empty() || (c.decodeOnShow && c.slotFrame != k)) return {};
        // Rows not made yet (frame 1 alone built, the rest with the deferred pass): the zeros fresh ones hold.
        if (k > c.frameReach.UBound())
            return std::vector<uint8_t>(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height), 0);
        const FrameReach& reach = c.frameReach(k);
        if (reach.band < 0) return {};
        const StoreBand& band = c.frameStrip.bands.at(static_cast<std::size_t>(reach.band));
        std::vector<uint8_t> out;
        out.reserve(static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height));
        for (int32_t y = 0; y < f.height; ++y) {
            const uint8_t* row = band.Row(reach.row + y);
            out.insert(out.end(), row, row + f.width);
        }
        return out;
    }
    // The store's bands, as width and rows.
    static std::vector<std::pair<int32_t, int32_t>> StoreBands(const ucAniGIF& c) {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const StoreBand& b : c.frameStrip.bands) out.emplace_back(b.width, b.rows);
        return out;
    }
    // Pixel bytes of the store and the canvas.
    static int64_t StoreBytes(const ucAniGIF& c) {
        int64_t bytes = 0;
        for (const StoreBand& b : c.frameStrip.bands) bytes += int64_t{b.stride} * b.rows;
        return bytes;
    }
    static int64_t CanvasBytes(const ucAniGIF& c) {
        return c.canvas.bitmap ? int64_t{4} * c.imageInfo.width * c.ImageHeight() : 0;
    }
    // The load path's scratch buffers, shared with the GIF layer.
    static const BoundedArray<uint8_t>& StreamBuffer(const ucAniGIF& c) { return c.streamBuffer; }
    static const BoundedArray<int32_t>& PowersOfTwo(const ucAniGIF& c) { return c.powersOfTwo; }
    static const BoundedArray<FrameSpan>& FrameSpans(const ucAniGIF& c) { return c.FrameSpans; }
    static bool ParseBuffersEmpty(const ucAniGIF& c) {
        return c.streamBuffer.Empty() && c.powersOfTwo.Empty() && c.FrameSpans.Empty();
    }
    static const void* Route(const ucAniGIF& c) { return c.thunkMemory.get(); }
    static platform::TimerTarget* Entry(const ucAniGIF& c) { return c.timerEntry; }

    // ---- Private steps ----
    static platform::TimerTarget* Callback(ucAniGIF& c, int32_t number, int32_t thunk) {
        return c.cb_Callback(number, 4, thunk, nullptr, true);
    }
    static void FreeThunk(ucAniGIF& c) { c.FreeThunk(); }
    static void SetLoopsDone(ucAniGIF& c, int16_t v) { c.loopsDone = v; }
    // The two tick handlers, called as the timer route calls them.
    static uint32_t FrameTimerTick(ucAniGIF& c, platform::HWND window, uint32_t message, uintptr_t timerId,
                                   uint32_t time) {
        return c.FrameTimerTick(window, message, timerId, time);
    }
    static uint32_t DeferredBuildTick(ucAniGIF& c, platform::HWND window, uint32_t message, uintptr_t timerId,
                                      uint32_t time) {
        return c.DeferredBuildTick(window, message, timerId, time);
    }

    struct Scale {
        int32_t width, height;
        float scaleX, scaleY;
    };
    // ComputeScale on an image of the given size as if something were loaded.
    static Scale ComputeScale(ucAniGIF& c, int32_t mode, int32_t imageWidth, int32_t imageHeight,
                              int32_t availWidth, int32_t availHeight, bool loaded = true) {
        const int32_t keptFrame = c.currentFrame;
        const ImageInfo keptInfo = c.imageInfo;
        const int32_t keptMode = c.stretchMode;
        c.currentFrame = loaded ? 1 : 0;
        c.imageInfo.width = imageWidth;
        c.imageInfo.height = imageHeight;
        c.stretchMode = mode;
        Scale s{availWidth, availHeight, -7.0f, -7.0f};
        c.ComputeScale(s.width, s.height, s.scaleX, s.scaleY);
        c.currentFrame = keptFrame;
        c.imageInfo = keptInfo;
        c.stretchMode = keptMode;
        return s;
    }
};

}  // namespace anigif
