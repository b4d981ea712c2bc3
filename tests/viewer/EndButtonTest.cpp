// FINE  PROGRAMMA ends the process on the spot, in a child process of its own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <cstring>

#include "control/ucAniGIF.h"
#include "control/ucAniGIFTestPeer.h"
#include "qt/AniGifWidget.h"
#include "tests/viewer/ViewerHarness.h"
#include "viewer/Form1.h"

namespace anigif::viewertest {

namespace {

// Unbuffered, so that what was said before the process ended is all there.
void Say(const char* line) {
    const std::size_t n = std::strlen(line);
    if (write(STDOUT_FILENO, line, n) != static_cast<ssize_t>(n)) return;
    if (write(STDOUT_FILENO, "\n", 1) != 1) return;
}

}  // namespace

int RunViewerChild(const char* mode) {
    anigif::viewer::Form1 form;
    anigif::AniGifWidget* player = form.ucAniGIF().first();
    QObject::connect(form.window(), &QObject::destroyed, [] { Say("window destroyed"); });
    QObject::connect(player, &QObject::destroyed, [] { Say("player destroyed"); });
    if (std::strcmp(mode, "while-building") == 0) {
        // Shown, frame 1 on screen, frames 2..51 waiting for the build tick.
        form.window()->show();
        if (!anigif::ucAniGIFTestPeer::HasPendingBuild(player->player())) {
            Say("build already finished");
            return 4;
        }
    } else {
        if (!ShowAndExpose(form.window()) ||
            !WaitFor([&] { return !anigif::ucAniGIFTestPeer::HasPendingBuild(player->player()) && player->player().CurrentFrameIndex() >= 2; })) {
            Say("never played");
            return 5;
        }
    }
    Say("pressing");
    QTest::mouseClick(form.Command2(), Qt::LeftButton);
    Say("returned");
    return 6;
}

}  // namespace anigif::viewertest

namespace {

class EndButtonTest : public ::testing::TestWithParam<const char*> {};

TEST_P(EndButtonTest, EndsTheProcessAtOnceWithNoHandlerRunning) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--viewer-child=") + GetParam()});
    ASSERT_TRUE(child.waitForFinished(60000)) << "the child did not end";
    const QByteArray said = child.readAllStandardOutput();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("pressing")) << said.toStdString();
    // The click never came back, and nothing was torn down on the way out.
    EXPECT_FALSE(said.contains("returned"));
    EXPECT_FALSE(said.contains("destroyed"));
}

INSTANTIATE_TEST_SUITE_P(Moments, EndButtonTest, ::testing::Values("while-building", "while-playing"),
                         [](const auto& info) {
                             return std::string(std::strcmp(info.param, "while-building") == 0 ? "WhileFramesAreBuilt"
                                                                                                : "WhilePlaying");
                         });

}  // namespace
