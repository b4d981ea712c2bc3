// gdk-pixbuf's animation API: an iterator moved along a virtual clock by each
// frame's own delay over the animation read from the same bytes. Frames come
// out as RGBA (or RGB) pixbufs, not premultiplied.
//
// With every frame wanted, the animation is read whole from a memory stream.
// For frame 1 alone the bytes go to an incremental loader and stop once the
// iterator says frame 1 is no longer the frame being loaded: gdk-pixbuf's
// quickest way to frame 1. The loader gets 64 KiB at a time, the blocks its
// own stream reader uses: its GIF loader decodes a frame again from its
// start on every write that ends inside it, so 4 KiB blocks cost 4x more on
// a 1280 x 720 frame, and the whole stream in one write costs seconds.

// The iterator takes its clock as a GTimeVal, which newer GLib headers mark
// deprecated; this file targets the API level that still offers it plainly.
#define GLIB_VERSION_MIN_REQUIRED GLIB_VERSION_2_56
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <algorithm>
#include <vector>

#include "bench/peers/Peers.h"

namespace anigif::peers {
namespace {

class GdkPixbufPeer final : public OwnSurfacePeer {
public:
    explicit GdkPixbufPeer(const Input& input) : OwnSurfacePeer(input) {}
    ~GdkPixbufPeer() override { Unload(); }

    bool Load(bool everything) override {
        Unload();
        now_ = GTimeVal{1000, 0};
        if (everything) {
            if (!ReadWhole()) return false;
        } else {
            loader_ = gdk_pixbuf_loader_new_with_type("gif", nullptr);
            if (!loader_) return false;
            fed_ = 0;
            while (fed_ < input_.size && !FrameOneComplete()) {
                const std::size_t n = std::min(kChunk, input_.size - fed_);
                if (!gdk_pixbuf_loader_write(loader_, input_.bytes + fed_, n, nullptr)) return false;
                fed_ += n;
            }
            if (fed_ == input_.size && !FinishLoader()) return false;
            animation_ = gdk_pixbuf_loader_get_animation(loader_);
            if (!animation_) return false;
            g_object_ref(animation_);
        }
        Restart();
        return Fetch();
    }

    bool ComposeNext() override {
        if (loader_) {
            // Frame 1 came from a part of the stream: read the rest, then go
            // on from frame 1 as if the whole animation had been there.
            while (fed_ < input_.size) {
                const std::size_t n = std::min(kChunk, input_.size - fed_);
                if (!gdk_pixbuf_loader_write(loader_, input_.bytes + fed_, n, nullptr)) return false;
                fed_ += n;
            }
            if (!FinishLoader()) return false;
            g_object_unref(loader_);
            loader_ = nullptr;
            now_ = GTimeVal{1000, 0};
            Restart();
        }
        const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter_);
        if (delay < 0) {
            Restart();  // the loops have run out, or a still image: from frame 1 again
        } else {
            // Exactly to the start of the next frame.
            const gint64 usec = now_.tv_usec + static_cast<gint64>(std::max(delay, 1)) * 1000;
            now_.tv_sec += static_cast<glong>(usec / G_USEC_PER_SEC);
            now_.tv_usec = static_cast<glong>(usec % G_USEC_PER_SEC);
            gdk_pixbuf_animation_iter_advance(iter_, &now_);
        }
        return Fetch();
    }

    void Present() override {
        if (!frame_) return;
        PresentRgba(pixels_, gdk_pixbuf_get_width(frame_), gdk_pixbuf_get_height(frame_),
                    static_cast<std::size_t>(gdk_pixbuf_get_rowstride(frame_)), gdk_pixbuf_get_n_channels(frame_),
                    surface_.data(), input_.screenWidth, input_.screenHeight);
    }

    bool PlayNext() override {
        if (!ComposeNext()) return false;
        Present();
        return true;
    }

private:
    static constexpr std::size_t kChunk = 64 * 1024;

    bool ReadWhole() {
        GInputStream* stream = g_memory_input_stream_new_from_data(input_.bytes, static_cast<gssize>(input_.size), nullptr);
        GError* error = nullptr;
        animation_ = gdk_pixbuf_animation_new_from_stream(stream, nullptr, &error);
        g_object_unref(stream);
        if (error) g_error_free(error);
        return animation_ != nullptr;
    }

    bool FrameOneComplete() {
        GdkPixbufAnimation* partial = gdk_pixbuf_loader_get_animation(loader_);
        if (!partial) return false;
        GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(partial, &now_);
        const bool complete = !gdk_pixbuf_animation_iter_on_currently_loading_frame(iter);
        g_object_unref(iter);
        return complete;
    }

    bool FinishLoader() {
        if (closed_) return true;
        closed_ = true;
        return gdk_pixbuf_loader_close(loader_, nullptr);
    }

    void Restart() {
        if (iter_) g_object_unref(iter_);
        iter_ = gdk_pixbuf_animation_get_iter(animation_, &now_);
    }

    bool Fetch() {
        frame_ = gdk_pixbuf_animation_iter_get_pixbuf(iter_);  // owned by the iterator
        if (!frame_) return false;
        pixels_ = gdk_pixbuf_read_pixels(frame_);
        return pixels_ != nullptr;
    }

    void Unload() {
        if (iter_) g_object_unref(iter_);
        if (animation_) g_object_unref(animation_);
        if (loader_) {
            FinishLoader();  // a loader must be closed before it goes
            g_object_unref(loader_);
        }
        loader_ = nullptr;
        closed_ = false;
        iter_ = nullptr;
        animation_ = nullptr;
        frame_ = nullptr;
        pixels_ = nullptr;
    }

    GdkPixbufLoader* loader_ = nullptr;  // frame 1 alone: the bytes fed so far
    std::size_t fed_ = 0;
    bool closed_ = false;
    GdkPixbufAnimation* animation_ = nullptr;
    GdkPixbufAnimationIter* iter_ = nullptr;
    GdkPixbuf* frame_ = nullptr;
    const guint8* pixels_ = nullptr;
    GTimeVal now_{};
};

}  // namespace

std::unique_ptr<Peer> MakeGdkPixbufPeer(const Input& input) { return std::make_unique<GdkPixbufPeer>(input); }

}  // namespace anigif::peers
