// The frame on show handed back as a GIF: the stream decodes (with giflib) to
// exactly the frame's own rectangle, indices, colour table and transparency,
// flipped as the control is mirrored, and an export never disturbs the player.

#include <gtest/gtest.h>

#include "tests/control_face/FacePlayer.h"

namespace anigif::facetest {
namespace {

constexpr int32_t kStep = 3;  // Action: next frame, stay paused

// The frame's indices as the strip holds them under a mirror style.
std::vector<uint8_t> Mirror(const anigif::support::FramePlan& f, int32_t style) {
    std::vector<uint8_t> out(f.indices.size());
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            const int sx = style & 1 ? f.width - 1 - x : x;
            const int sy = style & 2 ? f.height - 1 - y : y;
            out[static_cast<std::size_t>(y) * f.width + x] = f.indices[static_cast<std::size_t>(sy) * f.width + sx];
        }
    }
    return out;
}

// The table the stream carries: the frame's colours, zero up to 256 entries.
std::vector<uint32_t> Carried(const anigif::support::GifPlan& g, const anigif::support::FramePlan& f) {
    std::vector<uint32_t> table = f.localTable.empty() ? g.globalTable : f.localTable;
    table.resize(256, 0);
    return table;
}

void ExpectFrame(const std::vector<uint8_t>& stream, const anigif::support::GifPlan& g, std::size_t k, int32_t style) {
    const anigif::support::FramePlan& f = g.frames[k];
    const std::vector<anigif::support::DecodedImage> images = anigif::support::ReadImages(stream);
    ASSERT_EQ(images.size(), 1u) << "giflib reads one image";
    const anigif::support::DecodedImage& d = images[0];
    EXPECT_EQ(d.width, f.width);
    EXPECT_EQ(d.height, f.height);
    EXPECT_EQ(d.left, 0);
    EXPECT_EQ(d.top, 0);
    EXPECT_EQ(d.indices, Mirror(f, style));
    EXPECT_EQ(d.table, Carried(g, f));
    EXPECT_EQ(d.transIndex, f.transIndex);
    // Screen descriptor: a 256-entry global table; then the extension, when
    // transparent, right after the table at 781, and the image descriptor.
    ASSERT_GT(stream.size(), 800u);
    EXPECT_EQ(stream[10], 0x87);
    if (f.transIndex >= 0) {
        const std::vector<uint8_t> gce(stream.begin() + 781, stream.begin() + 789);
        EXPECT_EQ(gce, (std::vector<uint8_t>{0x21, 0xF9, 0x04, 0x01, 0x00, 0x00,
                                             static_cast<uint8_t>(f.transIndex), 0x00}));
        EXPECT_EQ(stream[789], 0x2C);
    } else {
        EXPECT_EQ(stream[781], 0x2C);
    }
}

TEST(Export, NothingLoadedGivesNothing) {
    Player p;
    EXPECT_EQ(p->AnimatedGIF(), nullptr);
    EXPECT_TRUE(p->ExportCurrentFrameBytes().empty());
    EXPECT_FALSE(p.Load({'G', 'I', 'F', '8', '9', 'a'}));
    EXPECT_EQ(p->AnimatedGIF(), nullptr);
    EXPECT_TRUE(p->ExportCurrentFrameBytes().empty());
}

TEST(Export, EachFrameAsTheStripHoldsIt) {
    const anigif::support::GifPlan g = ThreeFrames();
    const std::vector<uint8_t> gif = anigif::support::WriteGif(g);
    struct Case {
        int32_t style;
        bool beforeLoad;  // set before the load (applied by the build) or on the loaded animation
    };
    const Case cases[] = {{0, false}, {1, false}, {2, false}, {3, false}, {1, true}, {2, true}, {3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mirror " << c.style << (c.beforeLoad ? " before" : " after") << " load");
        Player p;
        if (c.beforeLoad) p->SetMirrored(c.style);
        ASSERT_TRUE(p.Load(gif));
        p.FinishBuild();
        if (!c.beforeLoad) p->SetMirrored(c.style);
        ASSERT_EQ(p->Mirrored(), c.style);
        for (std::size_t k = 0; k < g.frames.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "frame " << k + 1);
            if (k > 0) p->SetAction(kStep);
            ASSERT_EQ(p->CurrentFrameIndex(), static_cast<int32_t>(k + 1));
            ExpectFrame(p->ExportCurrentFrameBytes(), g, k, c.style);
        }
    }
}

TEST(Export, AnimatedGIFIsAPictureOfTheFramesSize) {
    const anigif::support::GifPlan g = ThreeFrames();
    Player p;
    ASSERT_TRUE(p.Load(anigif::support::WriteGif(g)));
    p.FinishBuild();
    p->SetMirrored(1);
    p->SetAction(kStep);
    const anigif::platform::PicturePtr picture = p->AnimatedGIF();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->PixelWidth(), 5);
    EXPECT_EQ(picture->PixelHeight(), 3);
    EXPECT_EQ(picture->Indices(), Mirror(g.frames[1], 1));
    EXPECT_EQ(picture->GifData(), p->ExportCurrentFrameBytes());
}

TEST(Export, LeavesThePlayerAsItWas) {
    Player p;
    ASSERT_TRUE(p.Load(anigif::support::WriteGif(ThreeFrames())));
    p.FinishBuild();
    p->SetAction(kStep);
    const anigif::platform::GdiCounts before = anigif::platform::GdiObjectCounts();
    const int repaints = p.host.repaintCount();
    const auto frames = anigif::ucAniGIFTestPeer::Frames(*p).Vector();
    for (int i = 0; i < 3; ++i) ASSERT_NE(p->AnimatedGIF(), nullptr);
    const anigif::platform::GdiCounts after = anigif::platform::GdiObjectCounts();
    EXPECT_EQ(after.dcs, before.dcs);
    EXPECT_EQ(after.bitmaps, before.bitmaps);
    EXPECT_EQ(p->CurrentFrameIndex(), 2);
    EXPECT_EQ(p->Action(), 2);
    EXPECT_EQ(p.host.repaintCount(), repaints);
    ASSERT_EQ(anigif::ucAniGIFTestPeer::Frames(*p).Count(), static_cast<long>(frames.size()));
    for (long i = 1; i <= anigif::ucAniGIFTestPeer::Frames(*p).Count(); ++i) EXPECT_EQ(anigif::ucAniGIFTestPeer::Frames(*p)(i).position, frames[i - 1].position);
}

// Between the two build passes only frame 1 is in the strip and the loader's
// scratch buffers still hold what the second pass needs.
TEST(Export, DuringThePendingBuildLeavesTheLoaderScratchAlone) {
    const anigif::support::GifPlan g = ThreeFrames();
    Player p;
    ASSERT_TRUE(p.Load(anigif::support::WriteGif(g)));
    ASSERT_TRUE(anigif::ucAniGIFTestPeer::HasPendingBuild(*p));
    const PeekGif::Scratch scratch = p.player->LoaderScratch();
    ASSERT_FALSE(scratch.streamBuffer.empty());
    ExpectFrame(p->ExportCurrentFrameBytes(), g, 0, 0);
    EXPECT_NE(p->AnimatedGIF(), nullptr);
    EXPECT_TRUE(p.player->LoaderScratch() == scratch);
    ASSERT_TRUE(anigif::ucAniGIFTestPeer::HasPendingBuild(*p));

    p.FinishBuild();
    p->SetAction(kStep);
    p->SetAction(kStep);
    ExpectFrame(p->ExportCurrentFrameBytes(), g, 2, 0);
}

TEST(Export, OnePixelFrameIsTheSmallestStream) {
    Player p;
    ASSERT_TRUE(p.Load(OnePixelGif()));
    const std::vector<uint8_t> stream = p->ExportCurrentFrameBytes();
    // Codes 256, 1, 257 at 9 bits: 00 03 04 04 in one sub-block, then terminator and trailer.
    ASSERT_EQ(stream.size(), 799u);
    const std::vector<uint8_t> tail(stream.end() - 7, stream.end());
    EXPECT_EQ(tail, (std::vector<uint8_t>{0x04, 0x00, 0x03, 0x04, 0x04, 0x00, 0x3B}));
    EXPECT_EQ(std::vector<uint8_t>(stream.begin() + 13, stream.begin() + 19),
              (std::vector<uint8_t>{0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF}));
}

}  // namespace
}  // namespace anigif::facetest
