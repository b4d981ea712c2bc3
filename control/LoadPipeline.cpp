// Every way of giving the player an animation ends in LoadGif: reset, parse,
// build; and at run time in a repaint, once the control has its new size. The
// sources differ only in how they fill GifBytes first.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <string_view>

#include "control/ucAniGIF.h"
#include "base/Checked.h"
#include "base/Limits.h"
#include "gif/GifParser.h"
#include "platform/Memory.h"
#include "platform/PropertyBag.h"

namespace anigif {

namespace {

constexpr const char* kRemoteProperty = "remoteGIF";
constexpr long kRemoteMinimumBytes = 15;  // signature, screen size and a little more
constexpr long kRemoteProbeBytes = 10;    // signature (6) and logical screen size (4)
constexpr const char* kPictureProperty = "myGIF";
constexpr long kPictureFraming = 54;      // bag and picture framing before the GIF data

// Puts the DC's own bitmap back and deletes the surface's DIB section.
void DeleteSurfaceBitmap(platform::HDC dc, platform::HBITMAP& bitmap, platform::HGDIOBJ& oldBitmap,
                         uint8_t*& bits) {
    if (bitmap == 0) return;
    platform::SelectObject(dc, oldBitmap);
    platform::DeleteObject(bitmap);
    bitmap = 0;
    oldBitmap = 0;
    bits = nullptr;
}

void DeleteSurfaceDc(platform::HDC& dc) {
    if (dc == 0) return;
    platform::DeleteDC(dc);
    dc = 0;
}

void ReleaseStrip(StripSurface& strip) {
    if (strip.selected >= 0) platform::SelectObject(strip.dc, strip.oldBitmap);
    for (const StoreBand& band : strip.bands) platform::DeleteObject(band.bitmap);
    strip.bands.clear();
    strip.selected = -1;
    strip.bitmap = 0;
    strip.oldBitmap = 0;
    strip.bits = nullptr;
    DeleteSurfaceDc(strip.dc);
}

void ReleaseCanvas(CanvasSurface& canvas) {
    DeleteSurfaceBitmap(canvas.dc, canvas.bitmap, canvas.oldBitmap, canvas.bits);
    DeleteSurfaceDc(canvas.dc);
    canvas.oldBitmap = 0;
}

bool StretchFollowsImage(int32_t mode) {
    return mode == kStretchFit || mode == kStretchShrink || mode == kStretchActual;
}

// Case-insensitive test of the six signature bytes.
bool IsGifSignature(const uint8_t* bytes) {
    char text[6];
    for (int i = 0; i < 6; ++i) text[i] = static_cast<char>(std::tolower(bytes[i]));
    const std::string_view sig(text, 6);
    return sig == "gif89a" || sig == "gif87a";
}

// Copied once, straight from the source: no zero-filled array first, and the
// pages of a large copy made together before it is written.
void FillGifBytes(ByteStore& gifBytes, const uint8_t* bytes, long count) {
    std::vector<uint8_t> copy;
    if (count > 0) {
        copy.reserve(static_cast<std::size_t>(count));
        platform::PrepareForWrite(copy.data(), static_cast<std::size_t>(count));
        copy.assign(bytes, bytes + count);
    }
    gifBytes.Assign(1, std::move(copy));
}

}  // namespace

int32_t ucAniGIF::LoadGif() {
    ClearAnimation();
    imageInfo = ImageInfo{};
    // A new animation starts its loop count afresh; carrying the previous
    // animation's count over would shorten (or endlessly extend) its playback.
    loopsDone = 0;
    NoteFailure(kLoadOk);

    int32_t count = 0;
    if (GifBytes.Empty() || GifBytes.Count() == 0) {
        NoteFailure(kLoadNoData);
    } else {
        try {
            BuildPowersOfTwo(*this);
            count = ParseGifFirstFrame(*this);
            if (parseRest.stopped && !ShowsFirstFrameAlone()) count = CompleteParse();
            if (count == 0) {
                NoteParseFailure();
            } else {
                readBuffer.Erase();
                ReadPos = 0;
                bool firstPass = true;
                if (!BuildFrames(firstPass)) {
                    NoteBuildFailure();
                    count = 0;
                }
            }
        } catch (const std::exception&) {
            // The build turns its own failures into false; what is left is a
            // step before the build, which fails the load.
            if (currentFrame == 0) {
                count = 0;
                NoteFailure(kLoadBuildFailed);
            }
        }
    }
    if (count == 0) {
        GifBytes.Erase();
        ClearAnimation();
    }
    return count;
}

// Frame 1 is decoded and shown before the rest of the stream is parsed when
// its picture needs nothing of the other frames: at run time with the build
// deferred, unscaled (the scale of every other stretch mode comes from the
// frames' extent), unmirrored (a mirror is taken across that extent), and
// with frame 1 alone within the pixel budget. An image further on without
// any table rejects a stream without a global one, which must fail the load
// itself: such a stream is walked for that first, keeping nothing. The rest
// follows in the deferred pass, or when something reads what it holds.
bool ucAniGIF::ShowsFirstFrameAlone() {
    if (!site_.UserMode() || delayMode == kDelayOff || stretchMode != kStretchClip ||
        (mirrorMode & kMirrorBoth) != kMirrorNone)
        return false;
    const FrameRecord& f = FrameTable(1);
    if (f.width <= 0 || f.height <= 0 || int64_t{RowBytes(kStripBits, f.width)} * f.height > pixelBudget) return false;
    return parseRest.globalTable || !RestRejectsStream(*this);
}

int32_t ucAniGIF::CompleteParse() {
    if (!parseRest.stopped) return FrameTable.Empty() ? 0 : static_cast<int32_t>(FrameTable.UBound());
    const int32_t n = ContinueParse(*this);
    readBuffer.Erase();
    ReadPos = 0;
    activePalette = -1;  // the parser counted tables in it; the next composition loads a real one
    return n;
}

// Whatever a property reads of the table (frame count, delays, the image's
// size, the loop count) stands as the whole parse gives it, also between the
// load and the deferred pass. The player itself is never const; only its
// readers are.
void ucAniGIF::WholeTable() const {
    if (parseRest.stopped) const_cast<ucAniGIF*>(this)->CompleteParse();
}

void ucAniGIF::NoteFailure(int32_t code, std::string detail) {
    loadFailure = code;
    loadFailureDetail = std::move(detail);
}

// The parser gives no reason for a stream it rejects or finds no frame in;
// what it leaves behind tells them apart.
void ucAniGIF::NoteParseFailure() {
    const long n = GifBytes.Count();
    if (n < 6 || !IsGifSignature(GifBytes.At(1))) {
        NoteFailure(kLoadNotGif);
        return;
    }
    // An image separator it reached, whose image has no table of its own in
    // a stream without a global one (its packed byte is 9 bytes after it).
    const bool globalTable = n >= 11 && (GifBytes(11) & 0x80) != 0;
    const long next = FrameTable.Empty() ? 1 : FrameTable.UBound() + 1;
    if (!globalTable && !FrameSpans.Empty() && next <= FrameSpans.UBound()) {
        const long start = FrameSpans(next).start;
        if (start > 0 && start + 9 <= GifBytes.UBound() && (GifBytes(start + 9) & 0x80) == 0) {
            NoteFailure(kLoadNoColourTable);
            return;
        }
    }
    NoteFailure(kLoadNoFrames);
}

// A build fails before it has a frame store (the pixel budget, or the
// platform refusing the memory), or with one in which no frame drew a pixel,
// or later (a second pass run at once).
void ucAniGIF::NoteBuildFailure() {
    if (frameStrip.bitmap == 0) {
        NoteFailure(kLoadOverBudget);
        return;
    }
    for (long i = frameReach.Empty() ? 1 : frameReach.LBound(); i <= frameReach.UBound(); ++i) {
        if (frameReach(i).known && frameReach(i).pixels > 0) {
            NoteFailure(kLoadBuildFailed);
            return;
        }
    }
    NoteFailure(kLoadNoFrameDecodes);
}

void ucAniGIF::RepaintAfterLoad() noexcept {
    // At run time every load ends on the surface: frame 1 of what loaded, or
    // nothing after a failure, never the picture of the animation before.
    // A paint that fails changes nothing about the load.
    try {
        if (site_.UserMode()) RepaintAll();
    } catch (const std::exception&) {
    }
}

void ucAniGIF::ClearAnimation() {
    IgnoreErrors([&] { SetPlayback(kPlaybackStop); });
    IgnoreErrors([&] {
        if (buildSlicing) site_.KillTimer(parentWindow, SliceTimerId());
        buildSlicing = false;
    });
    IgnoreErrors([&] {
        FrameTable.Erase();
        playState = kActionStop;
        currentFrame = 0;
        ReadPos = 0;
        timerEntry = nullptr;
    });
    IgnoreErrors([&] { ReleaseStrip(frameStrip); });
    IgnoreErrors([&] { ReleaseCanvas(canvas); });
    IgnoreErrors([&] {
        colourTables.Erase();
        powersOfTwo.Erase();
        FrameSpans.Erase();
        activePalette = 0;
        parseRest = ParseProgress{};
        restPending = false;
        restFailed = false;
        frameReach.Erase();
        decodeOnShow = false;
        frameStreams = {};
        frameStreamSpans = {};
        slotFrame = 0;
        pixelBytes = 0;
        ResetComposition();
        restoreSave = {};
        canvasEmpty = true;
    });
    IgnoreErrors([&] { FreeThunk(); });
}

void ucAniGIF::CopyToGifBytes(const BoundedArray<uint8_t>& source, long start) {
    if (source.Empty() || start < source.LBound() || start > source.UBound()) RaiseOutOfRange();
    const long available = source.UBound() - start + 1;
    const long n = std::min(GifBytes.Count(), available);
    if (n > 0) std::memcpy(GifBytes.MutableAt(1), source.At(start), static_cast<std::size_t>(n));
}

bool ucAniGIF::LoadAnimatedGIF_File(const std::string& FileName) {
    bool read = false;
    try {
        if (site_.FileExists(FileName)) {
            if (auto data = site_.ReadWholeFile(FileName)) {
                read = true;
                // An empty file cannot fill GifBytes; it is a failed load like
                // any stream the parser rejects.
                if (data->empty())
                    GifBytes.Erase();
                else
                    GifBytes.Assign(1, std::move(*data));  // the host's read is the copy
            }
        }
    } catch (const std::exception&) {
        // Not openable: GifBytes stays as it is and is loaded as it is.
    }
    try {
        const bool loaded = LoadGif() != 0;
        if (!loaded && !read) NoteFailure(kLoadReadError, "cannot read " + FileName);
        if (loaded && StretchFollowsImage(stretchMode)) Resize();
        RepaintAfterLoad();
        return loaded;
    } catch (const std::exception&) {
        return currentFrame != 0;
    }
}

bool ucAniGIF::LoadAnimatedGIF_Array(const platform::ByteArray& Bytes) { return LoadArray(Bytes, nullptr); }

bool ucAniGIF::LoadAnimatedGIF_Array(platform::ByteArray&& Bytes) { return LoadArray(Bytes, &Bytes.bytes); }

bool ucAniGIF::LoadArray(const platform::ByteArray& Bytes, std::vector<uint8_t>* handedOver) {
    if (static_cast<int64_t>(Bytes.bytes.size()) > kLargestGifStream) {
        // Refused before anything of it is taken; the animation on show stays.
        NoteFailure(kLoadTooLarge);
        return false;
    }
    try {
        if (Bytes.dims.size() == 1 || Bytes.dims.size() == 2) {
            int32_t k = 1;
            for (long d : Bytes.dims) {
                if (d < 0) RaiseOutOfRange();
                k = Mul32(k, CheckedNarrow<int32_t>(d));
            }
            // Copy only what the array really holds, should its shape promise more.
            const long n = std::min<long>(k, static_cast<long>(Bytes.bytes.size()));
            if (handedOver != nullptr && n > 0) {
                // The caller gave its storage up: keep it, cut to the shape.
                handedOver->resize(static_cast<std::size_t>(n));
                GifBytes.Assign(1, std::move(*handedOver));
            } else {
                FillGifBytes(GifBytes, Bytes.bytes.data(), n);
            }
        }
        return LoadFilledGifBytes();
    } catch (const std::exception&) {
        if (loadFailure == kLoadOk) NoteFailure(kLoadBuildFailed);
        return false;
    }
}

bool ucAniGIF::LoadAnimatedGIF_Array(ByteStore::Lent Bytes) {
    if (Bytes.size > static_cast<std::size_t>(kLargestGifStream)) {
        NoteFailure(kLoadTooLarge);
        return false;
    }
    try {
        GifBytes.Lend(1, std::move(Bytes));
        return LoadFilledGifBytes();
    } catch (const std::exception&) {
        if (loadFailure == kLoadOk) NoteFailure(kLoadBuildFailed);
        return false;
    }
}

bool ucAniGIF::LoadFilledGifBytes() {
    const bool loaded = LoadGif() != 0;
    if (loaded && StretchFollowsImage(stretchMode)) Resize();
    RepaintAfterLoad();
    return loaded;
}

void ucAniGIF::SetAnimatedGIF(platform::PicturePtr aGif) {
    if (!aGif) {
        GifBytes.Erase();
    } else {
        // A bag holding the picture alone under "myGIF" carries the GIF data the
        // picture was loaded from after 54 bytes of framing, to its last byte.
        platform::PropertyBag bag;
        bag.WriteProperty(kPictureProperty, platform::Variant{aGif}, platform::Variant{});
        BoundedArray<uint8_t> contents;
        contents.Assign(0, bag.Contents());
        if (contents.UBound() < kPictureFraming) {
            GifBytes.Erase();  // a picture without GIF data: nothing to load
        } else {
            GifBytes.Redim(1, contents.UBound() - (kPictureFraming - 1));
            CopyToGifBytes(contents, kPictureFraming);
        }
    }
    if (LoadGif() != 0 && !site_.UserMode()) {
        // In a designer the control takes the animation's own size.
        const int32_t kept = stretchMode;
        stretchMode = kStretchActual;
        Resize();
        stretchMode = kept;
        imageInfo.scaleX = 1.0f;
        imageInfo.scaleY = 1.0f;
    }
    RepaintAll();
    site_.PropertyChanged("AnimatedGIF");
}

void ucAniGIF::LoadAnimatedGIF_Remote(const std::string& RemotePath) {
    if (RemotePath.empty()) return;
    try {
        site_.AsyncRead(RemotePath, platform::vbAsyncTypeByteArray, kRemoteProperty,
                        platform::vbAsyncReadOfflineOperation);
    } catch (const std::exception&) {
        NoteFailure(kLoadReadError, "cannot read " + RemotePath);
        platform::EventArgs args;
        site_.RaiseEvent(platform::kEvRemoteLoadFailure, args);
    }
}

void ucAniGIF::AsyncReadComplete(platform::AsyncProperty& property) {
    // The reported count, but never more than was really delivered.
    const long delivered = static_cast<long>(property.Value.size());
    const long count = std::clamp<long>(property.BytesRead, 0, delivered);
    if (count < kRemoteMinimumBytes) {
        // Too short for a frame: a signature alone is a GIF without one.
        if (count == 0)
            NoteFailure(kLoadNoData);
        else
            NoteFailure(count >= 6 && IsGifSignature(property.Value.data()) ? kLoadNoFrames : kLoadNotGif);
        platform::EventArgs args;
        site_.RaiseEvent(platform::kEvRemoteLoadFailure, args);
        return;
    }

    // The header is probed in a buffer of its own. GifBytes may still hold the
    // stream of the animation on show (a second build pass not yet run, or the
    // bytes a designer saves); a rejected or cancelled download must leave it
    // and that animation intact.
    uint8_t probe[kRemoteProbeBytes];
    std::memcpy(probe, property.Value.data(), sizeof probe);
    if (!IsGifSignature(probe)) {
        NoteFailure(kLoadNotGif);
        platform::EventArgs args;
        site_.RaiseEvent(platform::kEvRemoteLoadFailure, args);
        return;
    }
    const int width = probe[6] | (probe[7] << 8);
    const int height = probe[8] | (probe[9] << 8);
    platform::EventArgs args;
    args.gifWidth = std::floor(site_.ScaleX(static_cast<float>(width), platform::kPixels,
                                            platform::kContainerSize));
    args.gifHeight = std::floor(site_.ScaleY(static_cast<float>(height), platform::kPixels,
                                             platform::kContainerSize));
    args.Cancel = false;
    site_.RaiseEvent(platform::kEvRemoteLoadComplete, args);
    if (args.Cancel) {
        NoteFailure(kLoadCancelled);
        return;
    }

    // The host's buffer becomes the player's copy of the stream: taken over,
    // cut to the count, not copied.
    property.Value.resize(static_cast<std::size_t>(count));
    GifBytes.Assign(1, std::move(property.Value));
    const bool loaded = LoadGif() != 0;
    if (loaded && StretchFollowsImage(stretchMode)) Resize();
    RepaintAfterLoad();
    // A header that passed does not make the stream after it one: the
    // download failed as surely as one that never arrived. Raised last, after
    // the emptied control has repainted, since a handler may do anything.
    if (!loaded) {
        platform::EventArgs failure;
        site_.RaiseEvent(platform::kEvRemoteLoadFailure, failure);
    }
}

void ucAniGIF::AsyncReadProgress(platform::AsyncProperty& property) {
    if (property.StatusCode != platform::vbAsyncStatusCodeError) return;
    NoteFailure(kLoadReadError, property.Status);
    site_.CancelAsyncRead(property.PropertyName);
    platform::EventArgs args;
    site_.RaiseEvent(platform::kEvRemoteLoadFailure, args);
}

}  // namespace anigif
