// What the item puts on the scene while it plays: from the second pass on it
// shows each frame from what it kept of that frame's first showing, and a
// change of setting or animation during playback shows in every frame after
// it, never a frame as it looked before.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <utility>
#include <vector>

#include "platform/qt/QtControlSite.h"
#include "qt/qml/AniGifItem.h"
#include "tests/qthost/Hosts.h"
#include "tests/support/GifWriter.h"

namespace anigif::qthosttest {
namespace {

constexpr int kFrames = 3;

// Three 24 x 20 frames, 100 ms each, looping: frame k is colour `first` + 2k
// on its left half and the next colour on its right half, so a mirrored
// frame swaps them.
QByteArray HalvesGif(const std::vector<uint32_t>& table) {
    support::GifPlan plan;
    plan.globalTable = table;
    plan.loops = 0;
    for (int k = 0; k < kFrames; ++k) {
        support::FramePlan f =
            support::MakeFrame(0, 0, 24, 20, [k](int x, int) { return static_cast<uint8_t>(2 * k + (x < 12 ? 0 : 1)); });
        f.delayCs = 10;
        plan.frames.push_back(f);
    }
    const std::vector<uint8_t> bytes = support::WriteGif(plan);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QColor Colour(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

struct Case {
    const char* name;
    int stretch;
    QPoint left, right;  // scene pixels inside the picture's left and right halves
};

class ItemPictureTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        host = MakeItemHost();
        clock = std::make_unique<VirtualClock>(*host);
        item = qobject_cast<AniGifItem*>(host->object());
        ASSERT_NE(item, nullptr);
        host->setStretch(GetParam().stretch);
    }

    // The halves of frame `frame` of `table` are on the scene, swapped when mirrored.
    ::testing::AssertionResult Shows(const std::vector<uint32_t>& table, int frame, bool mirrored) {
        const QImage scene = item->window()->grabWindow();
        QColor left = Colour(table[static_cast<std::size_t>(2 * (frame - 1))]);
        QColor right = Colour(table[static_cast<std::size_t>(2 * (frame - 1) + 1)]);
        if (mirrored) std::swap(left, right);
        const QColor seenLeft = scene.pixelColor(GetParam().left), seenRight = scene.pixelColor(GetParam().right);
        if (seenLeft == left && seenRight == right) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "frame " << frame << ": " << seenLeft.name().toStdString() << " | "
                                             << seenRight.name().toStdString() << " on the scene, "
                                             << left.name().toStdString() << " | " << right.name().toStdString()
                                             << " expected";
    }

    // Plays `passes` passes from frame 1, each frame checked as it comes.
    void Play(const std::vector<uint32_t>& table, bool mirrored, int passes) {
        ASSERT_EQ(host->currentFrame(), 1);
        for (int step = 1; step <= passes * kFrames; ++step) {
            SCOPED_TRACE(step);
            clock->advanceMs(100);
            ASSERT_EQ(host->currentFrame(), step % kFrames + 1);
            ASSERT_TRUE(Shows(table, host->currentFrame(), mirrored));
        }
    }

    std::unique_ptr<Host> host;
    std::unique_ptr<VirtualClock> clock;
    AniGifItem* item = nullptr;
};

TEST_P(ItemPictureTest, FramesShownAgainFollowAMirrorAndAReload) {
    const std::vector<uint32_t> first = support::DistinctTable(8);
    const std::vector<uint32_t> second = support::DistinctTable(8, 77);
    ASSERT_TRUE(host->loadData(HalvesGif(first)));
    clock->advanceMs(20);  // frames 2..3 built
    ASSERT_TRUE(Shows(first, 1, false));
    Play(first, false, 2);
    EXPECT_EQ(Peer::keptFrames(*item), kFrames);
    Play(first, false, 1);  // every frame from what was kept

    // Mirrored while playing, on frame 1: every frame after it swaps.
    host->setMirrored(1);
    Play(first, true, 3);

    // Another animation of the same size and frame count, at the same frame number.
    ASSERT_TRUE(host->loadData(HalvesGif(second)));
    clock->advanceMs(20);
    ASSERT_TRUE(Shows(second, 1, host->mirrored() != 0));
    Play(second, host->mirrored() != 0, 3);
}

// Fill scales the picture to the item (the player paints its surface); Clip
// shows the player's own picture, at the item's top left corner.
INSTANTIATE_TEST_SUITE_P(Item, ItemPictureTest,
                         ::testing::Values(Case{"scaled", 2, {6, 20}, {42, 20}}, Case{"own_size", 0, {6, 10}, {18, 10}}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A picture that covers its item has nothing under it; once the item grows
// past the picture, the item's colour shows around it, and goes again when
// the picture covers the item once more.
TEST(ItemBackground, ShowsWhereThePictureLeavesTheItemUncovered) {
    std::unique_ptr<Host> host = MakeItemHost();
    auto* item = qobject_cast<AniGifItem*>(host->object());
    ASSERT_NE(item, nullptr);
    item->setColor(QColor(0, 255, 0));
    host->setStretch(0);
    host->resize(QSize(24, 20));
    ASSERT_TRUE(host->loadData(HalvesGif(support::DistinctTable(8))));
    const QColor green(0, 255, 0), window = item->window()->color();
    const QColor left = Colour(support::DistinctTable(8)[0]);
    for (const QSize size : {QSize(24, 20), QSize(48, 40), QSize(24, 20)}) {
        SCOPED_TRACE(size.width());
        host->resize(size);
        const QImage scene = item->window()->grabWindow();
        // The picture sits at the centre of a larger item.
        const QPoint picture = QPoint((size.width() - 24) / 2, (size.height() - 20) / 2) + QPoint(6, 10);
        EXPECT_EQ(scene.pixelColor(picture), left);
        const QPoint around(40, 35);  // inside the larger item, outside the picture
        EXPECT_EQ(scene.pixelColor(around), size.width() > 24 ? green : window);
    }
}

// A hidden item keeps no timer armed, so a crowd of hidden animations costs
// the frame clock nothing; shown again, it plays on from the frame it was
// hidden on, and its picture on the scene follows, from the frames it kept
// before it was hidden.
TEST(ItemHidden, ArmsNoTimerAndPlaysOnWhenShown) {
    std::unique_ptr<Host> host = MakeItemHost();
    VirtualClock clock(*host);
    auto* item = qobject_cast<AniGifItem*>(host->object());
    ASSERT_NE(item, nullptr);
    host->setStretch(0);
    const std::vector<uint32_t> table = support::DistinctTable(8);
    ASSERT_TRUE(host->loadData(HalvesGif(table)));
    clock.advanceMs(20);  // frames 2..3 built
    for (int step = 0; step < 2 * kFrames; ++step) clock.advanceMs(100);  // every frame kept
    ASSERT_EQ(Peer::keptFrames(*item), kFrames);
    ASSERT_EQ(host->currentFrame(), 1);
    clock.advanceMs(100);
    ASSERT_EQ(host->currentFrame(), 2);
    int frameSignals = 0;
    host->on(Signal::FrameChanged, [&] { ++frameSignals; });

    item->setVisible(false);
    EXPECT_EQ(host->site().armedTimers(), 0u);
    clock.advanceMs(1000);
    EXPECT_EQ(host->currentFrame(), 2);
    EXPECT_EQ(frameSignals, 0);

    item->setVisible(true);
    EXPECT_EQ(host->site().armedTimers(), 1u);
    for (const int frame : {3, 1, 2}) {
        SCOPED_TRACE(frame);
        clock.advanceMs(100);
        ASSERT_EQ(host->currentFrame(), frame);
        const QImage scene = item->window()->grabWindow();
        EXPECT_EQ(scene.pixelColor(6, 10), Colour(table[static_cast<std::size_t>(2 * (frame - 1))]));
        EXPECT_EQ(scene.pixelColor(18, 10), Colour(table[static_cast<std::size_t>(2 * (frame - 1) + 1)]));
    }
    EXPECT_EQ(frameSignals, 3);
}

}  // namespace
}  // namespace anigif::qthosttest
