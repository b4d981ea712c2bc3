// Remote loads end to end: the player's remote path, the host's network read
// and the window's two handlers, against an HTTP server on 127.0.0.1.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include "control/ucAniGIF.h"
#include "control/ucAniGIFTestPeer.h"
#include "qt/AniGifWidget.h"
#include "tests/viewer/ViewerHarness.h"
#include "viewer/Form1.h"

namespace {

using anigif::viewertest::ModalWatcher;
using anigif::viewertest::ScriptedHttpServer;
using anigif::viewertest::WaitFor;

// The box's text is compared with this in full, so a change of wording in the window's message
// fails these tests.
constexpr char kFailureText[] = "Failed to download/read the remote GIF file";

using anigif::viewertest::Bytes;

// A small playable animation: 3 frames of 12 x 10.
const QByteArray& ValidGif() {
    // Built on the first call and kept, so the routes and the cut length in SetUp() work from the
    // same bytes.
    static const QByteArray gif = Bytes(anigif::viewertest::MakeSolidFramesGif(12, 10, 3));
    return gif;
}

// Tests start with the window's embedded animation already playing. load() sends a request and
// waits; the expect helpers then read the two outcome logs and the box watcher.
class RemoteLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listening());
        server.route("/valid.gif", {200, ValidGif(), -1});
        // Half the body goes out while Content-Length announces all of it, so the client sees the
        // connection end early.
        server.route("/cut.gif", {200, ValidGif(), ValidGif().size() / 2});
        // Fourteen bytes hold the 6-byte signature, the 7-byte screen descriptor and one byte of
        // the colour table, so the stream ends before any image.
        server.route("/short.gif", {200, ValidGif().left(14), -1});
        server.route("/page.html", {200, "<html><body>not a picture</body></html>", -1});
        // The body is a playable GIF, so a failure here has to come from the status and not from
        // the content.
        server.route("/forbidden.gif", {403, ValidGif(), -1});
        player = form.ucAniGIF().first();
        ASSERT_TRUE(anigif::viewertest::ShowAndExpose(form.window()));
        // The later checks on frame count and playback need the deferred build finished and the
        // player in its play state, so the test body must not start earlier.
        ASSERT_TRUE(WaitFor([&] { return !anigif::ucAniGIFTestPeer::HasPendingBuild(player->player()) && player->action() == 1; }));
    }

    // Starts a remote load and waits for the window to have heard its outcome.
    void load(const QString& target) {
        player->loadUrl(QUrl(target));
        // The counts add up over a test. Before a second load, clear the log that already holds an
        // outcome, or this wait ends at once on the old one.
        ASSERT_TRUE(WaitFor([&] { return complete.count() + failure.count() > 0; }))
            << "no outcome for " << target.toStdString();
    }

    void expectFailureReported() {
        EXPECT_EQ(failure.count(), 1);
        EXPECT_EQ(complete.count(), 0);
        // Fatal, because first() on an empty list is undefined.
        ASSERT_EQ(boxes.seen().size(), 1);
        const ModalWatcher::Seen& box = boxes.seen().first();
        EXPECT_EQ(box.text, kFailureText);
        EXPECT_EQ(box.icon, QMessageBox::Information);
        EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(box.title, QGuiApplication::applicationDisplayName());
    }

    // The embedded animation goes on as it was.
    void expectPreviousAnimationPlaysOn() {
        // These values describe the embedded animation and its stored settings. They differ from
        // the ones expectNewAnimationLoaded() expects, so a load that half succeeded would show up
        // here.
        EXPECT_EQ(player->frameCount(), 51);
        EXPECT_EQ(player->mirrored(), 1);
        EXPECT_EQ(player->stretch(), 1);
        EXPECT_EQ(player->action(), 1);
        EXPECT_EQ(player->size(), QSize(528, 304));
        EXPECT_TRUE(form.Command2()->isEnabled());
        // A matching action value alone would not prove that playback runs, so the frame number
        // has to move on from the one sampled here.
        const int from = player->player().CurrentFrameIndex();
        EXPECT_TRUE(WaitFor([&] { return player->player().CurrentFrameIndex() != from; }));
    }

    void expectNewAnimationLoaded() {
        ASSERT_EQ(complete.count(), 1);
        EXPECT_EQ(failure.count(), 0);
        EXPECT_TRUE(boxes.seen().isEmpty());
        // The header's screen size, in pixels.
        EXPECT_FLOAT_EQ(complete.first().gifWidth, 12.0f);
        EXPECT_FLOAT_EQ(complete.first().gifHeight, 10.0f);
        EXPECT_FALSE(form.Command2()->isEnabled());
        // Stretch, delay and mirroring are what the window's handler sets after a load. The
        // embedded animation had stretch 1 and mirroring 1, so leftovers would be noticed.
        EXPECT_EQ(player->stretch(), 4);
        EXPECT_EQ(player->delayAnimation(), 0);
        EXPECT_EQ(player->mirrored(), 0);
        EXPECT_TRUE(player->isEnabled());
        EXPECT_EQ(player->frameCount(), 3);
        EXPECT_EQ(player->size(), QSize(12, 10));  // actual size
        EXPECT_EQ(player->action(), 1);
        const int from = player->player().CurrentFrameIndex();
        EXPECT_TRUE(WaitFor([&] { return player->player().CurrentFrameIndex() != from; }));
    }

    ScriptedHttpServer server;
    // Declared before the two logs, which take the player from it in their initialisers.
    // Destruction runs in reverse, so the logs go before the form does.
    anigif::viewer::Form1 form;
    anigif::AniGifWidget* player = nullptr;
    // Has to be polling before a load can fail: a modal box runs its own event loop and would
    // otherwise wait for a click that does not come.
    ModalWatcher boxes;
    anigif::viewertest::CompleteLog complete{form.ucAniGIF().first()};
    QSignalSpy failure{form.ucAniGIF().first(), &anigif::AniGifWidget::remoteLoadFailure};
};

TEST_F(RemoteLoadTest, ValidGifReplacesTheAnimationWithTheHandlersSettings) {
    load(server.url("/valid.gif"));
    expectNewAnimationLoaded();
}

// The name becomes the suffix of the test's name, where GoogleTest wants letters and digits; the
// path is what the server looks up.
struct FailureCase {
    const char* name;
    const char* path;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.path; }

// WithParamInterface adds GetParam() to the existing fixture, so the cases share its SetUp() and
// helpers.
class RemoteLoadFailureTest : public RemoteLoadTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RemoteLoadFailureTest, ShowsTheMessageAndLeavesTheAnimationAlone) {
    load(server.url(GetParam().path));
    expectFailureReported();
    expectPreviousAnimationPlaysOn();
}

// /missing.gif has no route, so the server answers it with its default 404. The other four paths
// are set up in SetUp().
INSTANTIATE_TEST_SUITE_P(Downloads, RemoteLoadFailureTest,
                         ::testing::Values(FailureCase{"NotFound", "/missing.gif"},
                                           FailureCase{"Forbidden", "/forbidden.gif"},
                                           FailureCase{"ConnectionCutMidBody", "/cut.gif"},
                                           FailureCase{"FourteenBytes", "/short.gif"},
                                           FailureCase{"NotAGif", "/page.html"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteLoadTest, TargetThatCannotBeReadFailsAtOnce) {
    // One target has a scheme that the player does not read, the other has no scheme at all.
    for (const char* target : {"ftp://127.0.0.1/a.gif", "no scheme at all"}) {
        SCOPED_TRACE(target);
        // Cleared on each round so that the count of exactly 1 below belongs to this target alone.
        failure.clear();
        boxes.clear();
        player->loadUrl(QUrl(QString::fromLatin1(target)));
        // The failure is raised from inside the call.
        EXPECT_EQ(failure.count(), 1);
    }
    expectPreviousAnimationPlaysOn();
}

TEST_F(RemoteLoadTest, FileUrlsAreReadToo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("valid.gif"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ValidGif());
    // Closing flushes the buffered bytes to disk before the player reads the file.
    file.close();

    load(QUrl::fromLocalFile(dir.filePath("missing.gif")).toString());
    expectFailureReported();

    // The missing file left a count of 1 here, which would satisfy the wait in load() before the
    // second outcome arrives.
    failure.clear();
    load(QUrl::fromLocalFile(file.fileName()).toString());
    ASSERT_EQ(complete.count(), 1);
    EXPECT_EQ(player->frameCount(), 3);
}

TEST_F(RemoteLoadTest, NetworkFailureFallsBackToTheCopyReadBefore) {
    server.route("/flaky.gif", {200, ValidGif(), -1});
    load(server.url("/flaky.gif"));
    ASSERT_EQ(complete.count(), 1);

    // Now the connection breaks off mid-body: the earlier copy stands in.
    server.route("/flaky.gif", {200, ValidGif(), 5});
    // Without this the first load's event would end the wait early and also pass for the second
    // one.
    complete.clear();
    load(server.url("/flaky.gif"));
    EXPECT_EQ(complete.count(), 1);
    EXPECT_EQ(failure.count(), 0);
    EXPECT_EQ(player->frameCount(), 3);

    // A server that answers with an error is no network failure: no stand-in.
    server.route("/flaky.gif", {404, "gone", -1});
    // After this both logs are empty, so the failure counted below can only come from the 404
    // answer.
    complete.clear();
    load(server.url("/flaky.gif"));
    EXPECT_EQ(failure.count(), 1);
    EXPECT_EQ(complete.count(), 0);
}

}  // namespace
