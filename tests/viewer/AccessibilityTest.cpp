// The widget as assistive technology sees it: an animation, named after its
// file unless the application names it, described by its state and frame.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QFile>
#include <QTemporaryDir>

#include "qt/AniGifWidget.h"
#include "tests/viewer/ViewerHarness.h"

namespace {

using anigif::AniGifWidget;

TEST(WidgetAccessibility, AnAnimationNamedByItsFileAndDescribedByItsState) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("spinner.gif");
    {
        // The inner scope closes the file, so its bytes are flushed to disk before loadFile reads
        // them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(anigif::viewertest::Bytes(anigif::viewertest::MakeSolidFramesGif(12, 10, 3)));
    }
    AniGifWidget widget;
    // Qt owns this interface, so the test doesn't delete it. One pointer serves throughout: each
    // text() call asks again and must reflect the widget's state at that moment.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&widget);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Animation);
    EXPECT_TRUE(face->state().animated);
    // A null QString equals an empty one, so either passes.
    EXPECT_EQ(face->text(QAccessible::Name), QString());
    EXPECT_EQ(face->text(QAccessible::Description), "No animation");

    ASSERT_TRUE(widget.loadFile(path));
    EXPECT_EQ(face->text(QAccessible::Name), "spinner.gif");
    EXPECT_EQ(face->text(QAccessible::Description), "Playing, frame 1 of 3");
    widget.setPaused(true);
    // The jump has to keep the paused state; frames count from 1, so 3 is the last.
    widget.jumpToFrame(3);
    EXPECT_EQ(face->text(QAccessible::Description), "Paused, frame 3 of 3");
    // Stopping from the paused last frame must also go back to frame 1.
    widget.stop();
    EXPECT_EQ(face->text(QAccessible::Description), "Stopped, frame 1 of 3");

    // What the application sets comes first.
    widget.setAccessibleName("Progress");
    widget.setAccessibleDescription("Saving your work");
    // The file is still loaded, so these texts have to win over "spinner.gif" and the stopped
    // state.
    EXPECT_EQ(face->text(QAccessible::Name), "Progress");
    EXPECT_EQ(face->text(QAccessible::Description), "Saving your work");
}

}  // namespace
