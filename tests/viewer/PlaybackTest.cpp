// The viewer's buttons, check box and window resizes driving the player,
// in the real event loop with real timers.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "control/ucAniGIF.h"
#include "control/ucAniGIFTestPeer.h"
#include "qt/AniGifWidget.h"
#include "tests/viewer/ViewerHarness.h"
#include "viewer/Form1.h"

namespace {

using anigif::viewertest::Grab;
using anigif::viewertest::ShownLog;
using anigif::viewertest::WaitFor;

constexpr int kFrames = 51;

// Frames count from 1, so the remainder is taken before adding: 50 gives 51, and 51 gives 0 + 1 =
// 1.
int Next(int frame) { return frame % kFrames + 1; }

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        player = form.ucAniGIF().first();
        ASSERT_TRUE(anigif::viewertest::ShowAndExpose(form.window()));
        // Each test starts from a finished build and a playing animation. Without the wait, a
        // first click could arrive before either.
        ASSERT_TRUE(WaitFor([&] { return !anigif::ucAniGIFTestPeer::HasPendingBuild(player->player()) && player->action() == 1; }));
    }
    int frame() const { return player->player().CurrentFrameIndex(); }
    // A real mouse click takes the same path as a user's, through the button's signal to the form.
    // The index is the button's place in the control array.
    void press(int index) { QTest::mouseClick(form.Command1()[index], Qt::LeftButton); }
    void minimise() {
        form.window()->showMinimized();
        ASSERT_TRUE(form.window()->isMinimized());
    }
    void restore() {
        form.window()->showNormal();
        ASSERT_FALSE(form.window()->isMinimized());
    }
    // Waits until the animation has moved off the frame it shows now.
    bool advances() {
        // The comparison is for any difference, not for a larger number, so the step from 51 back
        // to 1 counts too.
        const int from = frame();
        return WaitFor([&] { return frame() != from; });
    }

    anigif::viewer::Form1 form;
    anigif::AniGifWidget* player = nullptr;
};

TEST_F(PlaybackTest, ButtonsSetTheirCommandOnThePlayer) {
    press(1);  // PAUSA
    EXPECT_EQ(player->action(), 2);
    // Read after the pause, so the timer can no longer move the frame before the step is checked.
    const int paused = frame();
    press(2);  // IMMAGINE  SEGUENTE
    EXPECT_EQ(player->action(), 2);
    EXPECT_EQ(frame(), Next(paused));
    press(3);  // ESEGUI
    EXPECT_EQ(player->action(), 1);
    EXPECT_TRUE(advances());
    press(0);  // STOP
    EXPECT_EQ(player->action(), 0);
    EXPECT_EQ(frame(), 1);
}

TEST_F(PlaybackTest, MirrorCheckBoxTogglesTheMirrorAndNeverReadsItsState) {
    EXPECT_FALSE(form.chkMirror()->isChecked());
    EXPECT_EQ(player->mirrored(), 1);
    press(0);  // hold frame 1 still to compare pictures
    const QImage mirrored = Grab(player);

    QTest::mouseClick(form.chkMirror(), Qt::LeftButton);
    EXPECT_TRUE(form.chkMirror()->isChecked());
    EXPECT_EQ(player->mirrored(), 0);
    const QImage plain = Grab(player);
    // If the picture were symmetrical, the flip comparison below would pass even without any
    // mirroring.
    EXPECT_NE(plain, mirrored);
    EXPECT_EQ(plain, mirrored.mirrored(true, false));

    QTest::mouseClick(form.chkMirror(), Qt::LeftButton);
    EXPECT_FALSE(form.chkMirror()->isChecked());
    EXPECT_EQ(player->mirrored(), 1);
    EXPECT_EQ(Grab(player), mirrored);

    // Checked by code, the box says nothing: the next click still toggles.
    form.chkMirror()->setChecked(true);
    // setChecked does not emit clicked, so the player is still mirrored here. The click unchecks
    // the box and turns the mirror off, which leaves box and mirror paired the other way round
    // from the first click.
    QTest::mouseClick(form.chkMirror(), Qt::LeftButton);
    EXPECT_FALSE(form.chkMirror()->isChecked());
    EXPECT_EQ(player->mirrored(), 0);
}

TEST_F(PlaybackTest, PauseThenMinimiseAndRestorePlaysAgain) {
    press(1);
    ASSERT_EQ(player->action(), 2);
    minimise();
    EXPECT_EQ(player->action(), 2);
    restore();
    // Restoring starts a paused player even though the user paused it; only a stopped one stays as
    // it was.
    EXPECT_EQ(player->action(), 1);
    EXPECT_TRUE(advances());
}

TEST_F(PlaybackTest, NextFrameThenAResizeResumes) {
    const int before = frame();
    press(2);
    EXPECT_EQ(player->action(), 2);
    EXPECT_EQ(frame(), Next(before));
    // The size must differ from the window's 564 by 553, or Qt would send no resize event and
    // nothing would resume.
    form.window()->resize(600, 590);
    EXPECT_EQ(player->action(), 1);
    EXPECT_TRUE(advances());
}

TEST_F(PlaybackTest, StopThenMinimiseAndRestoreStaysStoppedOnFrameOne) {
    press(0);
    minimise();
    EXPECT_EQ(player->action(), 0);
    restore();
    // Neither the resize handler nor the window's own show on restore starts it.
    EXPECT_EQ(player->action(), 0);
    EXPECT_EQ(frame(), 1);
}

TEST_F(PlaybackTest, MinimiseWhilePlayingAndRestoreResumesWhereItStopped) {
    // From frame 3 on, resuming can be told from starting over, which would show frame 1 or 2.
    ASSERT_TRUE(WaitFor([&] { return frame() >= 3; }));
    minimise();
    EXPECT_EQ(player->action(), 2);
    const int stopped = frame();
    // The log must exist before the restore, or the first new frame could be missed.
    ShownLog log(player);
    restore();
    EXPECT_EQ(player->action(), 1);
    // Zero means that no other frame has been shown yet, which is unambiguous because frames count
    // from 1.
    ASSERT_TRUE(WaitFor([&] { return log.firstOtherThan(stopped) != 0; }));
    EXPECT_EQ(log.firstOtherThan(stopped), Next(stopped));
}

TEST_F(PlaybackTest, PlaysEveryFrameInTurnAndLoopsForever) {
    ShownLog log(player);
    // A whole turn of the animation and into the next, one frame after the other.
    ASSERT_TRUE(WaitFor([&] { return log.frames().size() > kFrames + 2; }, 60000));
    QList<int> shown;
    for (int f : log.frames()) {
        // The same frame may be painted more than once in a row, so repeats are merged before the
        // order is checked.
        if (shown.isEmpty() || shown.last() != f) shown.append(f);
    }
    // Next also covers the turn, so 51 followed by 1 passes while a skipped frame fails.
    for (qsizetype i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i], Next(shown[i - 1])) << "at frame " << i;
    EXPECT_EQ(player->loopsRemaining(), 0);
    EXPECT_EQ(player->action(), 1);
}

}  // namespace
