// The QML example README prints, run as it is printed: the window takes the
// animation's size, plays it mirrored, a click pauses and resumes it, and the
// end of its loops leaves it on the last frame.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <functional>

#include "tests/support/QtWait.h"

namespace {

using anigif::support::WaitFor;

TEST(QmlExample, PlaysMirroredPausesOnAClickAndEndsOnTheLastFrame) {
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral(ANIGIF_QML_IMPORT_DIR));
    QStringList warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, [&](const QList<QQmlError>& list) {
        for (const QQmlError& e : list) warnings << e.toString();
    });
    // three.gif: three 12 x 10 frames of 100 ms, looping.
    engine.setInitialProperties({{QStringLiteral("gif"), QUrl::fromLocalFile(QStringLiteral(ANIGIF_FIXTURE_GIF))}});
    engine.load(QUrl::fromLocalFile(QStringLiteral(ANIGIF_QML_EXAMPLE)));
    ASSERT_EQ(engine.rootObjects().size(), 1) << qPrintable(warnings.join('\n'));
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    ASSERT_NE(window, nullptr);
    QQuickItem* player = window->contentItem()->childItems().value(0);
    ASSERT_NE(player, nullptr);
    // The engine shows the element through a meta-object that adds the
    // player's enums to it; the item's class stays under it.
    ASSERT_TRUE(player->inherits("anigif::AniGifItem")) << player->metaObject()->className();

    EXPECT_EQ(player->property("frameCount").toInt(), 3);
    EXPECT_EQ(window->size(), QSize(12, 10));
    EXPECT_EQ(player->property("mirrored").toInt(), 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(WaitFor([&] { return player->property("currentFrame").toInt() >= 2; }));
    EXPECT_TRUE(window->title().startsWith(QStringLiteral("frame "))) << qPrintable(window->title());
    EXPECT_TRUE(window->title().endsWith(QStringLiteral(" of 3"))) << qPrintable(window->title());

    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(6, 5));
    ASSERT_TRUE(WaitFor([&] { return player->property("paused").toBool(); }));
    EXPECT_TRUE(window->title().endsWith(QStringLiteral(", paused"))) << qPrintable(window->title());
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(6, 5));
    ASSERT_TRUE(WaitFor([&] { return player->property("playing").toBool(); }));

    // One pass left: the player wraps to frame 1 and stops, and the example
    // moves it on to the last frame, where it stays.
    QSignalSpy finished(player, SIGNAL(finished()));
    player->setProperty("loops", 1);
    ASSERT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(player->property("currentFrame").toInt(), 3);
    QTest::qWait(250);
    EXPECT_EQ(player->property("currentFrame").toInt(), 3);
    EXPECT_FALSE(player->property("playing").toBool());
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join('\n'));
}

}  // namespace
