// gdk-pixbuf's animation API: the animation read from a memory stream on the
// same bytes, an iterator moved along a virtual clock by each frame's own
// delay. Frames come out as RGBA (or RGB) pixbufs, not premultiplied.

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

class GdkPixbufPeer final : public Peer {
public:
    explicit GdkPixbufPeer(const Input& input)
        : input_(input), surface_(static_cast<std::size_t>(input.screenWidth) * input.screenHeight * 4, 0) {}
    ~GdkPixbufPeer() override { Unload(); }

    bool Load(bool) override {
        Unload();
        GInputStream* stream = g_memory_input_stream_new_from_data(input_.bytes, static_cast<gssize>(input_.size), nullptr);
        GError* error = nullptr;
        animation_ = gdk_pixbuf_animation_new_from_stream(stream, nullptr, &error);
        g_object_unref(stream);
        if (error) g_error_free(error);
        if (!animation_) return false;
        now_ = GTimeVal{1000, 0};
        Restart();
        return Fetch();
    }

    bool ComposeNext() override {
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

    const uint8_t* SurfaceBits() const override { return surface_.data(); }
    int SurfaceWidth() const override { return input_.screenWidth; }
    int SurfaceHeight() const override { return input_.screenHeight; }
    std::size_t SurfaceStride() const override { return static_cast<std::size_t>(input_.screenWidth) * 4; }

private:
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
        iter_ = nullptr;
        animation_ = nullptr;
        frame_ = nullptr;
        pixels_ = nullptr;
    }

    Input input_;
    GdkPixbufAnimation* animation_ = nullptr;
    GdkPixbufAnimationIter* iter_ = nullptr;
    GdkPixbuf* frame_ = nullptr;
    const guint8* pixels_ = nullptr;
    GTimeVal now_{};
    std::vector<uint8_t> surface_;
};

}  // namespace

std::unique_ptr<Peer> MakeGdkPixbufPeer(const Input& input) { return std::make_unique<GdkPixbufPeer>(input); }

}  // namespace anigif::peers
