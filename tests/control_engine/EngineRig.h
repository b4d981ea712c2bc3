#pragma once
// One player in the headless host, and the few private steps the tests reach
// directly.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Fixtures.h"
#include "ReferenceCompositor.h"
#include "control/ucAniGIF.h"
#include "control/ucAniGIFTestPeer.h"
#include "platform/headless/HeadlessHost.h"

namespace anigif::enginetest {

inline constexpr platform::COLORREF kBackground = 0x00FF00FF;  // magenta, in no test table

using Peer = anigif::ucAniGIFTestPeer;

// A player that notes which frame each paint showed, and when.
class RecordingGif : public anigif::ucAniGIF {
public:
    RecordingGif(platform::HeadlessHost& host) : ucAniGIF(host), host_(host) {}
    void Paint() override {
        ucAniGIF::Paint();
        paints.push_back({host_.form().now(), CurrentFrameIndex()});
    }
    struct Shown {
        uint64_t at;
        int32_t frame;
        bool operator==(const Shown&) const = default;
    };
    std::vector<Shown> paints;

private:
    platform::HeadlessHost& host_;
};

struct Rig {
    explicit Rig(int width, int height, bool runTime = true,
                 std::shared_ptr<platform::HeadlessForm> sharedForm = std::make_shared<platform::HeadlessForm>())
        : form(std::move(sharedForm)), host(form, width, height, kBackground), gif(host) {
        host.setUserMode(runTime);
        host.attach(gif);
    }
    ~Rig() { host.detach(); }

    bool Load(const std::vector<uint8_t>& bytes) {
        platform::ByteArray a;
        a.lbound = 0;
        a.dims = {static_cast<long>(bytes.size())};
        a.bytes = bytes;
        return gif.LoadAnimatedGIF_Array(a);
    }
    // Completes a pending deferred build the way the timer does.
    void RunDeferred() { form->advance(20); }

    std::shared_ptr<platform::HeadlessForm> form;
    platform::HeadlessHost host;
    RecordingGif gif;
};

// The top-left width x height of the surface, every pixel opaque.
inline Picture SurfacePicture(const platform::HeadlessHost& host, int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t c = host.pixel(x, y);
            p.pixels[static_cast<std::size_t>(y) * width + x] =
                Rgba{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c), 255};
        }
    return p;
}

// What the surface must show for an expected picture: its colours where it is
// opaque, the host's background where it is transparent.
inline ::testing::AssertionResult ShowsPicture(const platform::HeadlessHost& host, const Picture& expected) {
    const Rgba bg{static_cast<uint8_t>(kBackground & 0xFF), static_cast<uint8_t>((kBackground >> 8) & 0xFF),
                  static_cast<uint8_t>((kBackground >> 16) & 0xFF), 255};  // COLORREF is 0x00BBGGRR
    const Picture shown = SurfacePicture(host, expected.width, expected.height);
    int wrong = 0;
    std::string first;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) {
            Rgba want = expected.at(x, y);
            want = want.a == 0 ? bg : Rgba{want.r, want.g, want.b, 255};
            const Rgba got = shown.at(x, y);
            if (got == want) continue;
            if (wrong++ == 0)
                first = "at (" + std::to_string(x) + ", " + std::to_string(y) + ") want " +
                        std::to_string(want.r) + "," + std::to_string(want.g) + "," + std::to_string(want.b) +
                        " got " + std::to_string(got.r) + "," + std::to_string(got.g) + "," + std::to_string(got.b);
        }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ, first " << first;
}

// Colour indices of frame i as the frame store holds them (rows top to
// bottom); frames not built yet read as the zeros their rows hold.
inline std::vector<uint8_t> StripIndices(const anigif::ucAniGIF& c, int frame) {
    return anigif::ucAniGIFTestPeer::FrameIndices(c, frame);
}

// Indices of a frame flipped as a mirror style flips it.
inline std::vector<uint8_t> Flipped(const FramePlan& f, int style) {
    std::vector<uint8_t> out(f.indices.size());
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const int sx = (style & 1) ? f.width - 1 - x : x;
            const int sy = (style & 2) ? f.height - 1 - y : y;
            out[static_cast<std::size_t>(y) * f.width + x] = f.indices[static_cast<std::size_t>(sy) * f.width + sx];
        }
    return out;
}

}  // namespace anigif::enginetest
