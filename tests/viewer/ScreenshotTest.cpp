// What the window shows of the player, against two references: the frame the
// headless host composes for the control alone in the same state, and the
// first frame as Qt's own GIF reader decodes the stored stream.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QImageReader>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "control/ucAniGIF.h"
#include "control/ucAniGIFTestPeer.h"
#include "platform/headless/HeadlessHost.h"
#include "qt/AniGifWidget.h"
#include "tests/viewer/ViewerHarness.h"
#include "viewer/Form1.h"

namespace {

using anigif::viewertest::Grab;
using anigif::viewertest::WaitFor;

// The control alone on a headless host: restored from the same stored
// state, its deferred build run, then stopped and stepped like the window.
class HeadlessPlayer {
public:
    HeadlessPlayer() : host_(528, 304), control_(host_) {
        host_.attach(control_);
        control_.Initialize();
        control_.ReadProperties(anigif::viewertest::StoredBag());
        control_.Show();
        host_.form().advance(100);  // the 20 ms build tick, and a frame or so of play
    }
    ~HeadlessPlayer() {
        control_.Terminate();
        host_.detach();
    }
    anigif::ucAniGIF& control() { return control_; }
    QImage surface() const {
        const QImage view(host_.surfaceBits(), host_.surfaceWidth(), host_.surfaceHeight(),
                          static_cast<qsizetype>(host_.surfaceStride()), QImage::Format_RGB32);
        return view.copy();
    }

private:
    anigif::platform::HeadlessHost host_;
    anigif::ucAniGIF control_;
};

// Pixels that differ between two images of one size.
int DifferingPixels(const QImage& a, const QImage& b) {
    int differ = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) differ += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    }
    return differ;
}

class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        player = form.ucAniGIF().first();
        ASSERT_TRUE(anigif::viewertest::ShowAndExpose(form.window()));
        ASSERT_TRUE(WaitFor([&] { return !anigif::ucAniGIFTestPeer::HasPendingBuild(player->player()); }));
    }
    // The player's rectangle of a screenshot of the whole window.
    QImage playerInWindow() { return Grab(form.window()).copy(player->geometry()); }

    anigif::viewer::Form1 form;
    anigif::AniGifWidget* player = nullptr;
};

TEST_F(ScreenshotTest, WindowShowsTheFramesTheHeadlessHostComposes) {
    HeadlessPlayer reference;
    ASSERT_EQ(reference.control().FrameCount(), 51);
    // Frame 1, then frames composed over it one by one up to 17 and 51.
    QTest::mouseClick(form.Command1()[0], Qt::LeftButton);  // STOP
    reference.control().SetAction(0);
    for (int frame = 1; frame <= 51; ++frame) {
        if (frame == 1 || frame == 17 || frame == 51) {
            SCOPED_TRACE(frame);
            ASSERT_EQ(player->player().CurrentFrameIndex(), frame);
            ASSERT_EQ(reference.control().CurrentFrameIndex(), frame);
            const QImage shown = playerInWindow();
            const QImage expected = reference.surface();
            ASSERT_EQ(shown.size(), expected.size());
            EXPECT_EQ(DifferingPixels(shown, expected), 0);
        }
        QTest::mouseClick(form.Command1()[2], Qt::LeftButton);  // IMMAGINE  SEGUENTE
        reference.control().SetAction(3);
    }
}

TEST_F(ScreenshotTest, FirstFrameMatchesQtsOwnDecodingMirroredAndNot) {
    const std::vector<uint8_t> gif = anigif::viewertest::StoredGifBytes();
    QByteArray bytes(reinterpret_cast<const char*>(gif.data()), static_cast<qsizetype>(gif.size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "gif");
    const QImage first = reader.read().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(first.isNull()) << reader.errorString().toStdString();
    ASSERT_EQ(first.size(), QSize(528, 304));

    QTest::mouseClick(form.Command1()[0], Qt::LeftButton);  // STOP: frame 1
    EXPECT_EQ(DifferingPixels(playerInWindow(), first.mirrored(true, false)), 0);
    QTest::mouseClick(form.chkMirror(), Qt::LeftButton);
    EXPECT_EQ(DifferingPixels(playerInWindow(), first), 0);
}

}  // namespace
