// The QML element in a scene on the offscreen platform: it plays a GIF frame
// after frame, pauses, mirrors and jumps, and the scene shows each frame.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "control/ucAniGIF.h"

#include "tests/qthost/LoopbackHttp.h"
#include "tests/support/GifWriter.h"
#include "tests/support/QtWait.h"

namespace {

using anigif::support::WaitFor;

// Three 8 x 4 frames, 100 ms each, looping; frame k is colour 2k on its
// left half and 2k + 1 on its right half, so a mirrored frame swaps them.
constexpr int kFrames = 3;
// No two entries are equal, so one grabbed pixel tells both the frame and the half it came from.
const std::vector<uint32_t> kTable = {0xC81E1E, 0x1EC81E, 0x1E1EC8, 0xE6E628, 0x28E6E6, 0xE628E6, 0x101010, 0xF0F0F0};

std::vector<uint8_t> HalvesGif() {
    anigif::support::GifPlan plan;
    plan.globalTable = kTable;
    plan.loops = 0;
    for (int k = 0; k < kFrames; ++k) {
        anigif::support::FramePlan f = anigif::support::MakeFrame(
            0, 0, 8, 4, [k](int x, int) { return static_cast<uint8_t>(2 * k + (x < 4 ? 0 : 1)); });
        // The delay is in hundredths of a second, so 10 is 100 ms.
        f.delayCs = 10;
        plan.frames.push_back(f);
    }
    return anigif::support::WriteGif(plan);
}

QColor Colour(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Writes the GIF and a scene that plays it, then shows the scene before each test. Playback may
// already have moved past frame 1 when a test body starts.
class QmlElementTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QFile file(dir.filePath("halves.gif"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const std::vector<uint8_t> bytes = HalvesGif();
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        file.close();
        QFile qml(dir.filePath("Scene.qml"));
        ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
        // The source is relative and resolves against the folder of Scene.qml, where the GIF was
        // just written. At 32 x 16 the picture is drawn at four times its size, which puts the
        // border between the halves at x = 16.
        qml.write("import QtQuick\n"
                  "import AniGif\n"
                  "AnimatedGif {\n"
                  "    objectName: \"gif\"\n"
                  "    source: \"halves.gif\"\n"
                  "    stretch: AnimatedGif.Fill\n"
                  "    width: 32; height: 16\n"
                  "}\n");
        qml.close();
        // The path has to be known before setSource, which resolves the AniGif import as it loads
        // the scene.
        view.engine()->addImportPath(QStringLiteral(ANIGIF_QML_IMPORT_DIR));
        view.setSource(QUrl::fromLocalFile(dir.filePath("Scene.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready) << (view.errors().isEmpty() ? "" : view.errors().first().toString().toStdString());
        gif = view.rootObject();
        // A fatal failure in SetUp keeps the test body from running, so the tests use gif without
        // a check.
        ASSERT_NE(gif, nullptr);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // The left and right halves of the scene as it shows now.
    std::pair<QColor, QColor> halves() {
        // Columns 4 and 27 fall in picture columns 1 and 6, well away from the border at 16, so
        // blending there by a scaler cannot alter the samples.
        const QImage shown = view.grabWindow();
        return {shown.pixelColor(4, 8), shown.pixelColor(27, 8)};
    }
    // Frames count from 1: frame 2 takes table entries 2 and 3, and mirrored returns them in
    // reverse.
    std::pair<QColor, QColor> frameColours(int frame, bool mirrored) {
        const QColor left = Colour(kTable[2 * (frame - 1)]);
        const QColor right = Colour(kTable[2 * (frame - 1) + 1]);
        return mirrored ? std::pair{right, left} : std::pair{left, right};
    }

    // Declared before view and so destroyed after it: the scene is gone by the time the directory
    // is removed.
    QTemporaryDir dir;
    QQuickView view;
    QObject* gif = nullptr;
};

TEST_F(QmlElementTest, PlaysPausesMirrorsAndShowsEachFrame) {
    EXPECT_EQ(gif->property("frameCount").toInt(), kFrames);
    EXPECT_EQ(gif->property("imageSize").toSize(), QSize(8, 4));
    EXPECT_EQ(gif->property("implicitWidth").toReal(), 8.0);

    // Playing: every frame in turn, each on screen as it comes.
    QList<int> frames;
    QList<bool> shownRight;
    // String-based connections reach the element's signals without its C++ type. The update asks
    // the window to repaint for each frame.
    QObject::connect(gif, SIGNAL(frameChanged(int)), &view, SLOT(update()));
    QSignalSpy changed(gif, SIGNAL(frameChanged(int)));
    // One more change than there are frames, so the step from 3 back to 1 is among them wherever
    // playback stood.
    ASSERT_TRUE(WaitFor([&] { return changed.count() >= kFrames + 1; }));
    for (const QList<QVariant>& args : changed) frames.append(args.first().toInt());
    // The successor of 3 is 3 % 3 + 1 = 1. The first number is left open, since frames may have
    // passed before the spy was connected.
    for (qsizetype i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i], frames[i - 1] % kFrames + 1);
    EXPECT_TRUE(gif->property("playing").toBool());

    // Paused: the frame on show stays, on screen too.
    gif->setProperty("paused", true);
    EXPECT_TRUE(gif->property("paused").toBool());
    // Read after the pause, so it is the frame playback stopped at. The scene may lag behind it,
    // hence the wait.
    const int held = gif->property("currentFrame").toInt();
    ASSERT_TRUE(WaitFor([&] { return halves() == frameColours(held, false); }));
    // Changes up to this point are dropped, so anything the spy holds after the wait came while
    // paused.
    changed.clear();
    QTest::qWait(300);  // three frames' time: a paused player shows no other
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(gif->property("currentFrame").toInt(), held);

    // Mirrored left to right: the halves swap.
    gif->setProperty("mirrored", 1);
    ASSERT_TRUE(WaitFor([&] { return halves() == frameColours(held, true); }));

    // Written, currentFrame jumps: each frame shows as playback shows it.
    for (int frame = 1; frame <= kFrames; ++frame) {
        SCOPED_TRACE(frame);
        // The player is still paused and mirrored here, so a frame stays until the next write and
        // its halves are expected swapped.
        gif->setProperty("currentFrame", frame);
        EXPECT_EQ(gif->property("currentFrame").toInt(), frame);
        ASSERT_TRUE(WaitFor([&] { return halves() == frameColours(frame, true); }));
        QImage image;
        // The image has the GIF's own 8 x 4 pixels, not the item's 32 x 16, and carries the
        // mirroring: its top-left pixel has the colour the file keeps on the right.
        ASSERT_TRUE(QMetaObject::invokeMethod(gif, "currentImage", Q_RETURN_ARG(QImage, image)));
        EXPECT_EQ(image.size(), QSize(8, 4));
        EXPECT_EQ(image.pixelColor(0, 0), frameColours(frame, true).first);
    }

    // Resumed, it plays on.
    gif->setProperty("paused", false);
    EXPECT_TRUE(gif->property("playing").toBool());
    // Dropping earlier changes means the next one has to come from resumed playback, not from the
    // jumps above.
    changed.clear();
    ASSERT_TRUE(WaitFor([&] { return !changed.isEmpty(); }));
}

// At its own size in a larger item (the scene keeps the item's) the picture sits at the alignment; the
// item's colour shows around it and through its transparent pixels, and
// each frame reaches the scene as it comes.
TEST(QmlScene, ThePictureSitsAtTheAlignmentOverTheItemsColour) {
    anigif::support::GifPlan plan;
    plan.globalTable = kTable;
    plan.loops = 0;
    for (int k = 0; k < 2; ++k) {
        // The left half transparent (index 7), the right half colour k.
        anigif::support::FramePlan f = anigif::support::MakeFrame(
            0, 0, 8, 4, [k](int x, int) { return static_cast<uint8_t>(x < 4 ? 7 : k); });
        f.delayCs = 10;
        f.transIndex = 7;
        plan.frames.push_back(f);
    }
    const std::vector<uint8_t> bytes = anigif::support::WriteGif(plan);
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral(ANIGIF_QML_IMPORT_DIR));
    // The 8 x 4 picture at the bottom right of the 32 x 16 item covers x 24 to 31 and y 12 to 15.
    // Its transparent half ends at x = 27.
    view.setSource(QUrl("data:text/plain,import QtQuick; import AniGif; AnimatedGif { width: 32; height: 16;"
                        " stretch: AnimatedGif.ActualSize; color: \"#00ff00\"; alignment: Qt.AlignRight | Qt.AlignBottom }"));
    ASSERT_EQ(view.status(), QQuickView::Ready) << (view.errors().isEmpty() ? "" : view.errors().first().toString().toStdString());
    QObject* gif = view.rootObject();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    bool loaded = false;
    // The scene names no source; the GIF is handed over from memory, and the return value tells
    // whether it was taken.
    ASSERT_TRUE(QMetaObject::invokeMethod(gif, "loadData", Q_RETURN_ARG(bool, loaded),
                                          Q_ARG(QByteArray, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                                       static_cast<qsizetype>(bytes.size())))));
    ASSERT_TRUE(loaded);
    const QColor green(0, 255, 0);
    for (int frame = 1; frame <= 2; ++frame) {
        SCOPED_TRACE(frame);
        // Point (30, 13) lies in the opaque half, so its colour tells which frame is on show.
        ASSERT_TRUE(WaitFor([&] { return view.grabWindow().pixelColor(30, 13) == Colour(kTable[frame - 1]); }));
        const QImage shown = view.grabWindow();
        EXPECT_EQ(shown.pixelColor(2, 2), green) << "around the picture";
        // Column 23 is the last one before the picture and column 25 the second one inside it.
        // Both are green, but for different reasons.
        EXPECT_EQ(shown.pixelColor(23, 13), green) << "left of the picture";
        EXPECT_EQ(shown.pixelColor(25, 13), green) << "through its transparent half";
        EXPECT_EQ(shown.pixelColor(31, 15), Colour(kTable[frame - 1]));
    }
}

// The pointer's moves reach a handler of mouseMoved in item pixels; an
// element nobody asks for them takes no hover events, which the scene would
// otherwise deliver to it on every frame.
TEST(QmlScene, MovesReachAHandlerAndCostNothingWithoutOne) {
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral(ANIGIF_QML_IMPORT_DIR));
    view.setSource(QUrl("data:text/plain,import QtQuick; import AniGif; Item { width: 40; height: 20;"
                        " AnimatedGif { objectName: \"quiet\"; width: 20; height: 20 }"
                        " AnimatedGif { objectName: \"heard\"; x: 20; width: 20; height: 20; property point last;"
                        " onMouseMoved: (button, shift, x, y) => last = Qt.point(x, y) } }"));
    ASSERT_EQ(view.status(), QQuickView::Ready) << (view.errors().isEmpty() ? "" : view.errors().first().toString().toStdString());
    auto* quiet = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("quiet"));
    auto* heard = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("heard"));
    ASSERT_TRUE(quiet && heard);
    EXPECT_FALSE(quiet->acceptHoverEvents());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::mouseMove(&view, QPoint(22, 3));
    // The second element starts at x = 20, so window point (27, 9) is (7, 9) to it. The first move
    // would give (2, 3), which the wait does not accept.
    QTest::mouseMove(&view, QPoint(27, 9));
    ASSERT_TRUE(WaitFor([&] { return heard->property("last").toPointF() == QPointF(7, 9); }));
}

// Each enum value named through the element is the player's code, and a
// property of an enum type takes the name.
TEST(QmlScene, TheElementNamesThePlayersCodes) {
    // Names are paired with the player's constants rather than plain numbers, so a renumbering on
    // one side alone shows up here.
    const std::vector<std::pair<const char*, int>> codes = {
        {"Stop", anigif::kActionStop}, {"Play", anigif::kActionPlay}, {"Pause", anigif::kActionPause},
        {"StepForward", anigif::kActionStep}, {"Restart", anigif::kActionRestart},
        {"Clip", anigif::kStretchClip}, {"Fit", anigif::kStretchFit}, {"Fill", anigif::kStretchFill},
        {"ShrinkToFit", anigif::kStretchShrink}, {"ActualSize", anigif::kStretchActual},
        {"NotMirrored", anigif::kMirrorNone}, {"MirrorLeftRight", anigif::kMirrorHorizontal},
        {"MirrorTopBottom", anigif::kMirrorVertical}, {"MirrorBoth", anigif::kMirrorBoth},
        {"BuildAllThenPlay", anigif::kDelayOff}, {"FirstFrameThenPlay", anigif::kDelayBuild},
        {"FirstFrameThenStop", anigif::kDelayHold}, {"FirstFrameThenStopToo", anigif::kDelayBuildHold},
    };
    QString names;
    // The list ends in a comma. A trailing comma in a JavaScript array adds no element, so the two
    // sizes still match.
    for (const auto& [name, code] : codes) names += QStringLiteral("AnimatedGif.%1, ").arg(QLatin1String(name));
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(ANIGIF_QML_IMPORT_DIR));
    QQmlComponent component(&engine);
    component.setData(("import AniGif\nAnimatedGif { stretch: AnimatedGif.ShrinkToFit; mirrored: AnimatedGif.MirrorBoth;"
                       " property var codes: [" + names + "] }")
                          .toUtf8(),
                      QUrl());
    std::unique_ptr<QObject> gif(component.create());
    ASSERT_NE(gif, nullptr) << component.errorString().toStdString();
    const QVariantList named = gif->property("codes").toList();
    ASSERT_EQ(named.size(), static_cast<qsizetype>(codes.size()));
    for (std::size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(named[static_cast<qsizetype>(i)].toInt(), codes[i].second) << codes[i].first;
    EXPECT_EQ(gif->property("stretch").toInt(), anigif::kStretchShrink);
    EXPECT_EQ(gif->property("mirrored").toInt(), anigif::kMirrorBoth);
}

// A download's size reaches a QML handler before the download is loaded;
// the handler may refuse it, and the animation on show stays.
TEST(QmlScene, ARemoteLoadAsksItsHandlerFirst) {
    anigif::qthosttest::LoopbackHttp server;
    ASSERT_TRUE(server.listen());
    const std::vector<uint8_t> halves = HalvesGif();
    anigif::qthosttest::LoopbackHttp::Route route;
    route.head = QByteArray(reinterpret_cast<const char*>(halves.data()), static_cast<qsizetype>(halves.size()));
    server.route("/halves.gif", route);
    anigif::support::GifPlan plan;
    plan.globalTable = kTable;
    // One frame of 6 x 6 against the served three of 8 x 4: count and size both tell which
    // animation is loaded.
    plan.frames = {anigif::support::MakeFrame(0, 0, 6, 6, [](int, int) { return uint8_t{0}; })};
    const std::vector<uint8_t> shown = anigif::support::WriteGif(plan);

    // Each pass builds a new engine and element, so asked starts from 0 and the first pass leaves
    // no state in the second's element.
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refused" : "taken");
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral(ANIGIF_QML_IMPORT_DIR));
        QQmlComponent component(&engine);
        // The handler records the size before it refuses, so seen is filled on both passes. The
        // refusal has to be called from inside the handler, while the download still awaits its
        // answer.
        component.setData("import AniGif\nAnimatedGif { property bool refuse; property size seen; property int asked\n"
                          "  onRemoteLoadComplete: (gifWidth, gifHeight) => {\n"
                          "    ++asked; seen = Qt.size(gifWidth, gifHeight); if (refuse) cancelRemoteLoad() } }",
                          QUrl());
        std::unique_ptr<QObject> gif(component.create());
        ASSERT_NE(gif, nullptr) << component.errorString().toStdString();
        gif->setProperty("refuse", refuse);
        bool loaded = false;
        // The element needs an animation beforehand; a refusal would otherwise have nothing to
        // keep.
        ASSERT_TRUE(QMetaObject::invokeMethod(gif.get(), "loadData", Q_RETURN_ARG(bool, loaded),
                                              Q_ARG(QByteArray, QByteArray(reinterpret_cast<const char*>(shown.data()),
                                                                           static_cast<qsizetype>(shown.size())))));
        ASSERT_TRUE(loaded);
        // Created after loadData and before the download starts, the spy hears errors of the
        // remote load alone.
        QSignalSpy errors(gif.get(), SIGNAL(error(QString)));
        gif->setProperty("source", QUrl(server.url("/halves.gif")));
        ASSERT_TRUE(WaitFor([&] { return gif->property("asked").toInt() == 1; }));
        EXPECT_EQ(gif->property("seen").toSizeF(), QSizeF(8, 4));
        EXPECT_EQ(gif->property("frameCount").toInt(), refuse ? 1 : kFrames);
        EXPECT_EQ(gif->property("imageSize").toSize(), refuse ? QSize(6, 6) : QSize(8, 4));
        // A refusal is the handler's choice and is not reported as an error.
        EXPECT_TRUE(errors.isEmpty());
        // Outside a handler there is no download to refuse.
        ASSERT_TRUE(QMetaObject::invokeMethod(gif.get(), "cancelRemoteLoad"));
        EXPECT_EQ(gif->property("frameCount").toInt(), refuse ? 1 : kFrames);
    }
}

TEST_F(QmlElementTest, AFailedSourceSaysWhy) {
    QSignalSpy errors(gif, SIGNAL(error(QString)));
    gif->setProperty("source", QUrl::fromLocalFile(dir.filePath("missing.gif")));
    // There is no wait: a missing local file is reported within the property write, so the error
    // is out when setProperty returns.
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors.first().first().toString().contains("no such file"));
    // Unlike a refused download, a failed source does not keep the three frames loaded before.
    EXPECT_EQ(gif->property("frameCount").toInt(), 0);
}

TEST_F(QmlElementTest, AssistiveTechnologySeesAnAnimationWithItsNameAndState) {
    // Qt caches and owns the interface, so the test does not delete it.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(gif);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Animation);
    EXPECT_EQ(face->text(QAccessible::Name), "halves.gif");
    // Paused first, so that playback cannot move off frame 2 before the description is read.
    gif->setProperty("paused", true);
    gif->setProperty("currentFrame", 2);
    EXPECT_EQ(face->text(QAccessible::Description), "Paused, frame 2 of 3");
    gif->setProperty("source", QUrl());
    EXPECT_EQ(face->text(QAccessible::Description), "No animation");
    // It sits in the scene's tree, where a screen reader walks.
    QAccessibleInterface* up = face->parent();
    ASSERT_NE(up, nullptr);
    // indexOfChild gives -1 for an interface that is not among the children, so the link has to
    // hold in both directions.
    EXPECT_GE(up->indexOfChild(face), 0);
    EXPECT_EQ(face->rect().size(), QSize(32, 16));
}

}  // namespace

int main(int argc, char** argv) {
    // The platform is chosen when the application object is constructed, so the variable has to be
    // set before that. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The software scene graph: no GPU on the offscreen platform.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
