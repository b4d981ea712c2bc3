// Playback as the faces report it: a change of speed re-times the tick on
// its way, frameChanged comes once for every new frame whatever part of the
// face it repaints, and a failed load says why in the control's terms.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStringList>
#include <QWindow>
#include <QtGlobal>
#include <memory>

#include "control/ucAniGIF.h"
#include "control/ucAniGIFTestPeer.h"
#include "platform/qt/QtControlSite.h"
#include "qt/MessageAnswer.h"
#include "qt/QtPlayer.h"
#include "tests/qthost/Hosts.h"
#include "tests/support/GifWriter.h"
#include "tests/support/QtWait.h"

namespace anigif::qthosttest {
namespace {

class PlaybackSignalsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(PlaybackSignalsTest, ASpeedChangeRetimesTheTickOnItsWay) {
    std::unique_ptr<Host> host = MakeHost(GetParam());
    VirtualClock clock(*host);
    int frames = 0;
    host->on(Signal::FrameChanged, [&] { ++frames; });
    ASSERT_TRUE(host->loadData(SolidGif(12, 10, 3)));  // 100 ms a frame
    clock.advanceMs(20);                               // frames 2..3 built
    clock.advanceMs(100);
    ASSERT_EQ(host->currentFrame(), 2);
    frames = 0;

    // A hundred times slower: frame 2 now stays 10 s...
    host->setSpeed(1);
    clock.advanceMs(1000);
    EXPECT_EQ(frames, 0);
    // ...until the old speed is back: 100 ms from when frame 2 came have
    // passed, so frame 3 comes at once.
    host->setSpeed(100);
    clock.advanceMs(1);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(host->currentFrame(), 3);

    // Faster within a frame: due the new interval after the frame came
    // (frame 3 was due 1 ms before it came).
    clock.advanceMs(40);
    host->setSpeed(200);  // 50 ms a frame
    clock.advanceMs(8);
    EXPECT_EQ(host->currentFrame(), 3);
    clock.advanceMs(1);
    EXPECT_EQ(host->currentFrame(), 1);
}

// 240 x 200 whose frames after the first each change one pixel: in a face
// of a few pixels that change scales to nothing, and is still a new frame.
QByteArray OnePixelChanges(int frames) {
    support::GifPlan plan;
    plan.globalTable = support::DistinctTable(4);
    plan.loops = 0;
    support::FramePlan first = support::MakeFrame(0, 0, 240, 200, [](int, int) { return uint8_t{0}; });
    first.delayCs = 10;
    plan.frames.push_back(first);
    for (int k = 1; k < frames; ++k) {
        support::FramePlan f = support::MakeFrame(100 + k, 100, 1, 1, [k](int, int) { return static_cast<uint8_t>(k % 4); });
        f.delayCs = 10;
        plan.frames.push_back(f);
    }
    const std::vector<uint8_t> bytes = support::WriteGif(plan);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

TEST_P(PlaybackSignalsTest, FrameChangedComesForEveryNewFrameHoweverSmallItsChangeIsShown) {
    for (int stretch : {1, 2}) {  // Fit, Fill
        SCOPED_TRACE(stretch);
        std::unique_ptr<Host> host = MakeHost(GetParam());
        VirtualClock clock(*host);
        host->setStretch(stretch);
        QList<int> frames;
        host->on(Signal::FrameChanged, [&] { frames << host->currentFrame(); });
        ASSERT_TRUE(host->loadData(OnePixelChanges(4)));
        host->resize(QSize(6, 5));
        clock.advanceMs(20);
        frames.clear();
        for (int i = 0; i < 12; ++i) clock.advanceMs(100);
        EXPECT_EQ(frames, (QList<int>{2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1}));
    }
}

INSTANTIATE_TEST_SUITE_P(Faces, PlaybackSignalsTest, ::testing::Values("widget", "item"));

// ---- Why a load failed ----

QByteArray Raw(std::initializer_list<int> bytes) {
    QByteArray out;
    for (int b : bytes) out.append(static_cast<char>(b));
    return out;
}

struct FailureCase {
    const char* name;
    QByteArray gif;
    const char* text;
    int64_t pixelBudget = kPixelMemoryBudget;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTextTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTextTest, TheControlsReasonInWords) {
    for (const char* face : {"widget", "item"}) {
        SCOPED_TRACE(face);
        std::unique_ptr<Host> host = MakeHost(face);
        QStringList errors;
        host->onError([&](const QString& why) { errors << why; });
        ucAniGIFTestPeer::SetPixelBudget(host->core().player(), GetParam().pixelBudget);
        EXPECT_FALSE(host->loadData(GetParam().gif));
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors.first(), QString::fromUtf8(GetParam().text));
        EXPECT_EQ(host->frameCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, FailureTextTest,
    ::testing::Values(
        FailureCase{"NoData", {}, "data: no data"},
        FailureCase{"NotAGif", "<html>not a picture</html>", "data: not a GIF stream"},
        FailureCase{"ShorterThanASignature", "GIF8", "data: not a GIF stream"},
        // A screen, no global table, then an image without a local one.
        FailureCase{"NoColourTable",
                    Raw({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x00, 0, 0,  //
                         0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00, 2, 1, 0x44, 0, 0x3B}),
                    "data: the GIF has an image without a colour table"},
        // A screen and its table, then the trailer.
        FailureCase{"NoFrames", Raw({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255, 0x3B}),
                    "data: the GIF has no frame that can be shown"},
        // An image whose data is the end code at once: it reaches no pixel.
        FailureCase{"NoFrameDecodes",
                    Raw({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,  //
                         0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x00, 2, 1, 0x05, 0, 0x3B}),
                    "data: none of the GIF's frames decodes"},
        FailureCase{"OverTheMemoryBudget", SolidGif(12, 10, 3),
                    "data: the frames need more than the player's memory budget of 512 MiB", 64}),
    [](const auto& info) { return std::string(info.param.name); });

// Frame 1 is shown before the rest of the stream is read; a later frame that
// no budget holds ends the animation in the deferred build. The load said
// yes, so the failure comes afterwards, once, with the same words as a load
// that fails at once, and the player holds nothing.
TEST(DeferredFailure, ARestOverTheBudgetIsReportedAsTheLoadsError) {
    using anigif::support::MakeFrame;
    anigif::support::GifPlan plan;
    plan.globalTable = anigif::support::Table(16, 7);
    plan.frames.push_back(MakeFrame(0, 0, 6, 4, [](int x, int y) { return (x + y) % 16; }));
    plan.frames.push_back(MakeFrame(0, 0, 400, 300, [](int x, int y) { return (x * 7 + y * 3) % 16; }));
    const std::vector<uint8_t> bytes = anigif::support::WriteGif(plan);
    const QByteArray gif(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    for (const char* face : {"widget", "item"}) {
        SCOPED_TRACE(face);
        std::unique_ptr<Host> host = MakeHost(face);
        QStringList errors;
        host->onError([&](const QString& why) { errors << why; });
        ucAniGIFTestPeer::SetPixelBudget(host->core().player(), 64 * 1024);
        host->setStretch(kStretchClip);
        ASSERT_TRUE(host->loadData(gif));
        ASSERT_TRUE(anigif::support::WaitFor([&] { return !errors.isEmpty(); }, 5000));
        EXPECT_EQ(errors, QStringList{"data: the frames need more than the player's memory budget of 512 MiB"});
        EXPECT_EQ(host->frameCount(), 0);
    }
}

QStringList warnings;

// The QML item links no Qt Widgets: a message of the player is logged with its
// title and text and answered with the default button, and no window opens.
TEST(ItemMessage, IsLoggedAndAnsweredWithTheDefaultButton) {
    std::unique_ptr<Host> host = MakeItemHost();
    const qsizetype windows = QGuiApplication::topLevelWindows().size();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg) warnings << text;
    });
    struct Row {
        int flags;
        int answer;
    };
    const Row rows[] = {
        {0, vbOK}, {4 | 0x20, vbYes}, {4 | 0x30 | 0x100, vbNo}, {3 | 0x200, vbCancel}, {2 | 0x100, vbRetry},
        {1 | 0x200, vbOK},  // no third button: the first is the default
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        warnings.clear();
        EXPECT_EQ(host->site().MsgBox("the text", row.flags, "the title"), row.answer);
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings.first().contains("the title")) << warnings.first().toStdString();
        EXPECT_TRUE(warnings.first().contains("the text")) << warnings.first().toStdString();
        EXPECT_EQ(QGuiApplication::topLevelWindows().size(), windows);
    }
    qInstallMessageHandler(previous);
}

}  // namespace
}  // namespace anigif::qthosttest
