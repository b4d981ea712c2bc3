#pragma once
// One animated-GIF player under measurement, behind the few steps the
// comparison needs. Every player gets the same bytes in memory and shows
// its frames in a 32-bit surface of the animation's size over the same
// background colour.

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace anigif::peers {

inline constexpr uint32_t kBackground = 0x00FFFFFF;  // 0x00RRGGBB, behind every transparent pixel

struct Input {
    const uint8_t* bytes = nullptr;
    std::size_t size = 0;
    int screenWidth = 0, screenHeight = 0;  // the logical screen, as giflib reads it
    int frames = 0;                         // images in the stream, as giflib counts them
};

class Peer {
public:
    virtual ~Peer() = default;

    // From the bytes to frame 1 composed and readable as pixels. With
    // everything true a player that can build its frames ahead of time does
    // so now; otherwise it takes its quickest honest way to frame 1 and
    // leaves the rest for later, as it would on show.
    virtual bool Load(bool everything) = 0;
    // The next frame composed and readable as pixels, back to frame 1 after
    // the last.
    virtual bool ComposeNext() = 0;
    // The frame composed last, into the surface.
    virtual void Present() = 0;
    // Steady playback: one displayed frame, the way the player plays
    // (advance, compose, present).
    virtual bool PlayNext() = 0;
    // Whatever the player needs to run its own playback after a load.
    virtual void StartPlayback() {}
    // Players that can build every frame ahead of showing any: from the
    // bytes to every frame decoded and kept, nothing shown.
    virtual bool CanBuild() const { return false; }
    virtual bool Build() { return false; }

    // The surface after Present (or, for a player that paints as it plays,
    // after its last paint): rows top-down, blue, green, red, unused.
    virtual const uint8_t* SurfaceBits() const = 0;
    virtual int SurfaceWidth() const = 0;
    virtual int SurfaceHeight() const = 0;
    virtual std::size_t SurfaceStride() const = 0;
};

// A peer that presents into a 32-bit surface of its own, the logical
// screen's size, made (and so written once) before any timing.
class OwnSurfacePeer : public Peer {
public:
    const uint8_t* SurfaceBits() const override { return surface_.data(); }
    int SurfaceWidth() const override { return input_.screenWidth; }
    int SurfaceHeight() const override { return input_.screenHeight; }
    std::size_t SurfaceStride() const override { return static_cast<std::size_t>(input_.screenWidth) * 4; }

protected:
    explicit OwnSurfacePeer(const Input& input)
        : input_(input),
          surface_(static_cast<std::size_t>(std::max(input.screenWidth, 0)) * std::max(input.screenHeight, 0) * 4, 0) {}

    Input input_;
    std::vector<uint8_t> surface_;
};

// Kinds, by the name the report uses.
inline const std::vector<std::string>& PeerNames() {
    static const std::vector<std::string> names = {"anigif", "qmovie-cache", "qmovie-nocache", "gdk-pixbuf",
                                                   "giflib"};
    return names;
}

// Players measured only where they are shown, by the name the report uses:
// the floor of a shown frame (a bare QWidget drawing frames composed ahead
// of time), and the QML elements of the many players: this player's
// AnimatedGif and Qt Quick's AnimatedImage.
inline const std::vector<std::string>& ShownOnlyNames() {
    static const std::vector<std::string> names = {"qwidget-floor", "anigif-qml", "animatedimage"};
    return names;
}

// Decoders of other projects, each a shared library that follows
// anigif_peer.h, opened at run time under the name the report gives it.
// Empty on success, else why the library was refused.
std::string AddExternalPeer(const std::string& name, const std::string& path);
// In the order they were added.
const std::vector<std::string>& ExternalPeerNames();
bool IsExternalPeer(const std::string& name);
// What the library calls itself, for the report.
std::string ExternalPeerTitle(const std::string& name);
// Whether the library can build every frame ahead of showing any.
bool ExternalPeerBuilds(const std::string& name);
// The arguments that add the same libraries in a measuring process.
std::vector<std::string> ExternalPeerArgs();

// Every row of the report's tables.
inline std::vector<std::string> RowNames() {
    std::vector<std::string> all = PeerNames();
    all.insert(all.end(), ExternalPeerNames().begin(), ExternalPeerNames().end());
    all.insert(all.end(), ShownOnlyNames().begin(), ShownOnlyNames().end());
    return all;
}

// Made once per process before the first peer of the kind: toolkits and
// plug-ins that a real program would have loaded already.
void InitToolkit(const std::string& kind, int argc, char** argv);
// A peer on `input`, not yet loaded; null for an unknown kind.
std::unique_ptr<Peer> MakePeer(const std::string& kind, const Input& input);

std::unique_ptr<Peer> MakeAniGifPeer(const Input& input);
// This player with a memory budget the animation does not fit in, for its
// peak memory only ("anigif-budget"; not a player of the tables).
std::unique_ptr<Peer> MakeAniGifBudgetPeer(const Input& input);
std::unique_ptr<Peer> MakeQMoviePeer(const Input& input, bool cacheAll);
std::unique_ptr<Peer> MakeGdkPixbufPeer(const Input& input);
std::unique_ptr<Peer> MakeGiflibPeer(const Input& input);
// Null when `name` was not added.
std::unique_ptr<Peer> MakeExternalPeer(const std::string& name, const Input& input);
void InitQt(int argc, char** argv);

// Copies a frame with binary alpha over the background into a 32-bit
// surface: the plain presenting step of the peers that hand out RGBA.
void PresentRgba(const uint8_t* rgba, int width, int height, std::size_t stride, int channels, uint8_t* surface,
                 int surfaceWidth, int surfaceHeight);

}  // namespace anigif::peers
