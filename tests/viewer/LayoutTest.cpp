// The window as the stored layout builds it: its controls, captions, tool
// tips, geometry, fonts, colours, tab order and control arrays, and the
// player's saved state inside the layout.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QWidget>
#include <memory>

#include "control/ucAniGIF.h"
#include "control/ucAniGIFTestPeer.h"
#include "qt/AniGifWidget.h"
#include "tests/viewer/ViewerHarness.h"
#include "tools/conicgen/AssetFacts.h"
#include "viewer/Form1.h"
#include "viewer/FormLoader.h"

namespace {

using anigif::viewertest::WaitFor;

// One row of expected values, which the geometry and caption test compares with one child widget.
// An index of -1 means the widget must carry no "index" property, and a null caption skips the
// caption comparison.
struct ControlRow {
    const char* name;
    const char* kind;     // Qt class
    int index;            // array index, -1 for none
    const char* caption;  // nullptr: checked elsewhere
    const char* toolTip;
    QRect geometry;
};

// The controls in the order the layout stores them.
const ControlRow kControls[] = {
    {"Command2", "QPushButton", -1, "FINE  PROGRAMMA", "", {336, 488, 217, 49}},
    {"chkMirror", "QCheckBox", -1, "ANIMAZIONE  SPECULARE", "", {16, 488, 297, 49}},
    {"Command1_3", "QPushButton", 3, "ESEGUI", "Resume animation", {456, 416, 92, 52}},
    {"Command1_2", "QPushButton", 2, "IMMAGINE  SEGUENTE", "Moves animation to next frame", {200, 416, 244, 52}},
    {"Command1_1", "QPushButton", 1, "PAUSA", "Pauses animation at current frame", {96, 416, 92, 52}},
    {"Command1_0", "QPushButton", 0, "STOP", "Stops animation and displays 1st frame", {16, 416, 68, 52}},
    {"Label2", "QLabel", -1,
     "GENERAZIONE  DI  CONICHE  PER  INTERSEZIONE DI  UN  PIANO  CON  UN   CONO   A   DUE   FALDE :", "",
     {16, 40, 505, 49}},
    {"Label1", "QLabel", -1, nullptr, "", {16, 8, 417, 25}},
    {"ucAniGIF_1", "anigif::AniGifWidget", 1, nullptr, "", {16, 96, 528, 304}},
};

// QPushButton and QCheckBox both derive from QAbstractButton, so the first cast serves the buttons
// and the check box alike. A widget that is neither button nor label gives an empty string, so the
// player's row leaves its caption null.
QString CaptionOf(QWidget* w) {
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    return {};
}

class LayoutTest : public ::testing::Test {
protected:
    // GoogleTest constructs the fixture anew for each test, so a test may change the form without
    // the next one seeing it.
    anigif::viewer::Form1 form;
};

TEST_F(LayoutTest, WindowHasItsCaptionClientAreaAndBackground) {
    QWidget* window = form.window();
    EXPECT_EQ(window->windowTitle(), "Form1");
    EXPECT_EQ(window->size(), QSize(564, 553));
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(0x80, 0x00, 0x80));
    // The palette only says which colour is asked for; the pixel read after the window is shown
    // proves that it is painted. The controls begin at x = 16 or further right, so x = 5 is bare
    // window.
    ASSERT_TRUE(anigif::viewertest::ShowAndExpose(window));
    // A point of the window that no control covers.
    EXPECT_EQ(anigif::viewertest::Grab(window).pixelColor(5, 300), QColor(0x80, 0x00, 0x80));
}

// QObject lists its children in the order they were added, so comparing by position checks the
// stored order. Raising or lowering a widget would change that order and fail this test.
TEST_F(LayoutTest, ControlsAreStoredInOrderWithCaptionsToolTipsAndGeometry) {
    const QObjectList& children = form.window()->children();
    QList<QWidget*> stored;
    for (QObject* child : children) {
        // children() may also hold objects that are not widgets, and these must not shift the
        // positions compared with the table.
        if (auto* w = qobject_cast<QWidget*>(child)) stored.append(w);
    }
    // This must stop the test on a mismatch, because the loop below indexes the list by table
    // position and would run past the end of a shorter one.
    ASSERT_EQ(stored.size(), static_cast<qsizetype>(std::size(kControls)));
    for (std::size_t i = 0; i < std::size(kControls); ++i) {
        const ControlRow& row = kControls[i];
        QWidget* w = stored[static_cast<qsizetype>(i)];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(w->objectName(), row.name);
        // The meta-object names the class the widget was really built as, namespace included, so a
        // plain QWidget in the player's place fails here.
        EXPECT_STREQ(w->metaObject()->className(), row.kind);
        EXPECT_EQ(w->geometry(), row.geometry);
        EXPECT_EQ(w->toolTip(), row.toolTip);
        if (row.index >= 0) {
            EXPECT_EQ(w->property("index").toInt(), row.index);
        } else {
            // toInt() on a missing property gives 0, which is also a real array index, so absence
            // has to be asked for through isValid().
            EXPECT_FALSE(w->property("index").isValid());
        }
        if (row.caption) {
            EXPECT_EQ(CaptionOf(w), row.caption);
        }
    }
}

TEST_F(LayoutTest, AuthorLineIsANameInCapitalsAndAnItalianDate) {
    const QString text = form.Label1()->text();
    EXPECT_EQ(text.size(), 37);
    // Both ends are anchored, so nothing may stand before the name or after the year. A hyphen
    // between name and date is optional, and the day may have one digit or two: "1 MAGGIO" and "12
    // MAGGIO" both fit.
    static const QRegularExpression kAuthorAndDate(
        "^[A-Z][A-Z' ]+[A-Z]( -)? [0-9]{1,2} (GENNAIO|FEBBRAIO|MARZO|APRILE|MAGGIO|GIUGNO|LUGLIO|AGOSTO|"
        "SETTEMBRE|OTTOBRE|NOVEMBRE|DICEMBRE) [0-9]{4}$");
    EXPECT_TRUE(kAuthorAndDate.match(text).hasMatch()) << text.toStdString();
    EXPECT_FALSE(form.Label1()->wordWrap());
}

TEST_F(LayoutTest, TitleWrapsOntoTwoLinesInsideItsLabel) {
    QLabel* title = form.Label2();
    ASSERT_TRUE(title->wordWrap());
    const QFontMetrics metrics(title->font());
    // The rectangle has the label's width but 1000 pixels of height, so only the width decides
    // where lines break and the result is the height the text really needs.
    const QRect used = metrics.boundingRect(QRect(0, 0, title->width(), 1000), Qt::TextWordWrap, title->text());
    EXPECT_EQ(used.height() / metrics.lineSpacing(), 2);
    EXPECT_LE(used.height(), title->height());
    // The author line fits its label on one line.
    const QFontMetrics author(form.Label1()->font());
    // horizontalAdvance measures the text as a single unwrapped line, which suits this label
    // because its word wrap is off. The room is the 417 pixels of its geometry.
    EXPECT_LE(author.horizontalAdvance(form.Label1()->text()), form.Label1()->width());
}

// The font of a widget is the one requested, while QFontInfo reports the one the system matched to
// it. The family is therefore checked through QFontInfo, and weight and size through the widget.
TEST_F(LayoutTest, EveryControlButThePlayerUsesTheBoldFontOfTheLayout) {
    for (QWidget* w : form.window()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<anigif::AniGifWidget*>(w)) continue;
        SCOPED_TRACE(w->objectName().toStdString());
        // Qt otherwise polishes a widget when it is first shown, and this test never shows the
        // window. Without the call, fonts that the style sets while polishing could be missing.
        w->ensurePolished();
        EXPECT_TRUE(w->font().bold());
        EXPECT_DOUBLE_EQ(w->font().pointSizeF(), 13.5);
        // The family the layout names is not on this system; its stand-in is.
        EXPECT_EQ(QFontInfo(w->font()).family(), "Liberation Sans");
    }
}

TEST_F(LayoutTest, LabelsAreWhiteOnTheWindowBackground) {
    ASSERT_TRUE(anigif::viewertest::ShowAndExpose(form.window()));
    for (QLabel* label : {form.Label1(), form.Label2()}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
        const QImage pixels = anigif::viewertest::Grab(label);
        // The bottom right corner is taken as a point without text, so it must show the window's
        // colour through the label.
        EXPECT_EQ(pixels.pixelColor(pixels.width() - 1, pixels.height() - 1), QColor(0x80, 0x00, 0x80));
        bool white = false;
        for (int y = 0; y < pixels.height() && !white; ++y) {
            // Smoothed glyph edges blend white with the background, so the scan looks for one
            // pixel of pure white and stops both loops at the first.
            for (int x = 0; x < pixels.width() && !white; ++x) white = pixels.pixelColor(x, y) == QColor(Qt::white);
        }
        EXPECT_TRUE(white);
    }
}

TEST_F(LayoutTest, TabOrderFollowsTheTabIndices) {
    // The labels carry tab indices 5 and 6 but, as labels do, take no focus.
    const QStringList expected = {"Command1_0", "Command1_1", "Command1_2", "Command1_3", "chkMirror", "Command2"};
    QStringList chain;
    QWidget* w = form.window()->findChild<QWidget*>("Command1_0");
    // The focus chain is a ring through the window's widgets, focusable or not. The step limit
    // ends the walk if six tab stops are never found, and the name check below ignores widgets met
    // again on a further turn.
    for (int step = 0; step < 32 && chain.size() < expected.size(); ++step, w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && !chain.contains(w->objectName())) chain.append(w->objectName());
    }
    EXPECT_EQ(chain, expected);
    EXPECT_EQ(form.Label1()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(form.Label2()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(form.ucAniGIF().first()->focusPolicy(), Qt::NoFocus);
}

TEST_F(LayoutTest, ControlArraysAreOrderedByIndex) {
    ASSERT_EQ(form.Command1().size(), 4);
    // The layout stores these buttons as 3, 2, 1, 0, so matching position to index shows that the
    // array is sorted and not left in stored order.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(form.Command1()[i]->property("index").toInt(), i);
    ASSERT_EQ(form.ucAniGIF().size(), 1);
    // The only player has index 1 but sits at position 0 of the list; code must not use its index
    // as a list position.
    EXPECT_EQ(form.ucAniGIF().first()->property("index").toInt(), 1);
    // The box starts unchecked although the player starts mirrored, so its state does not tell
    // whether the picture is mirrored.
    EXPECT_FALSE(form.chkMirror()->isChecked());
}

TEST_F(LayoutTest, PlayerRestoresTheStoredAnimationMirrored) {
    anigif::AniGifWidget* player = form.ucAniGIF().first();
    ASSERT_TRUE(anigif::viewertest::ShowAndExpose(form.window()));
    // The frames are built after loading, so the values below are read only once no build is
    // pending.
    ASSERT_TRUE(WaitFor([&] { return !anigif::ucAniGIFTestPeer::HasPendingBuild(player->player()); }));
    EXPECT_EQ(player->frameCount(), 51);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::Info(player->player()).width, 528);
    EXPECT_EQ(anigif::ucAniGIFTestPeer::Info(player->player()).height, 304);
    // At 15 twips to the pixel, 528 pixels are 7920 twips and 304 pixels are 4560.
    EXPECT_EQ(player->player().ActualWidth(), 528 * 15);  // twips, on the control's own face
    EXPECT_EQ(player->player().ActualHeight(), 304 * 15);
    EXPECT_EQ(player->imageSize(), QSize(528, 304));
    EXPECT_EQ(player->mirrored(), 1);
    EXPECT_EQ(player->stretch(), 1);
    EXPECT_EQ(player->minFrameDelay(), 50);
    EXPECT_EQ(player->delayAnimation(), 1);
    EXPECT_EQ(player->loops(), 0);
    EXPECT_EQ(player->loopsRemaining(), 0);
    EXPECT_TRUE(player->isEnabled());
    EXPECT_EQ(player->action(), 1);
    EXPECT_EQ(player->size(), QSize(528, 304));
}

// A form stored under the player's earlier class name is built with the player
// in its place, its settings applied and its animation playing, not with a
// plain QWidget standing in.
TEST(EarlierLayout, NamingPlatformAniGifWidgetBuildsThePlayer) {
    QFile layout(QStringLiteral(":/viewertest/EarlierClassName.ui"));
    ASSERT_TRUE(layout.open(QIODevice::ReadOnly));
    anigif::viewer::FormLoader loader;
    std::unique_ptr<QWidget> window(loader.load(&layout));
    ASSERT_NE(window, nullptr) << qPrintable(loader.errorString());
    // The search is by type as well as by name, so a plain QWidget called "player" would give
    // null.
    auto* player = window->findChild<anigif::AniGifWidget*>(QStringLiteral("player"));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->geometry(), QRect(8, 8, 48, 40));
    EXPECT_EQ(player->stretch(), anigif::AniGifWidget::Fill);
    EXPECT_EQ(player->frameCount(), 3);
    // The image keeps its own size while the widget is 48 by 40, four times as large each way.
    EXPECT_EQ(player->imageSize(), QSize(12, 10));
    ASSERT_TRUE(anigif::viewertest::ShowAndExpose(window.get()));
    // Reaching frame 2 needs the animation to move on by itself, since nothing here sets an
    // action.
    ASSERT_TRUE(WaitFor([&] { return player->currentFrameNumber() >= 2; }));
}

TEST(StoredState, HoldsTheAnimationAndTheMirrorSettingOnly) {
    const anigif::platform::PropertyBag bag = anigif::viewertest::StoredBag();
    ASSERT_EQ(bag.Items().size(), 2u);
    EXPECT_EQ(bag.Items()[0].first, "gif");
    EXPECT_EQ(bag.Items()[1].first, "mirror");

    const anigif::platform::ByteArray gif = anigif::platform::ToBytes(bag.Items()[0].second);
    // The array counts from 1, so its single dimension equals the number of bytes.
    EXPECT_EQ(gif.lbound, 1);
    ASSERT_EQ(gif.dims.size(), 1u);
    EXPECT_EQ(static_cast<std::size_t>(gif.dims[0]), gif.bytes.size());
    // The sizes are unsigned, so subtracting 3 from a shorter array would wrap round to a huge
    // index.
    ASSERT_GT(gif.bytes.size(), 2u);
    // The stream, its trailer, then two zero bytes of padding.
    EXPECT_EQ(gif.bytes[gif.bytes.size() - 3], 0x3B);
    EXPECT_EQ(gif.bytes[gif.bytes.size() - 2], 0);
    EXPECT_EQ(gif.bytes[gif.bytes.size() - 1], 0);

    EXPECT_EQ(anigif::platform::KindOf(bag.Items()[1].second), anigif::platform::VarKind::Long);
    EXPECT_EQ(anigif::platform::ToLong(bag.Items()[1].second), 1);
    // The player asks for its keys in its own spelling.
    EXPECT_TRUE(bag.Has("GIF"));
    // The default is 0, so getting 1 proves that the key was found despite its different capitals.
    EXPECT_EQ(anigif::platform::ToLong(bag.ReadProperty("Mirror", int32_t{0})), 1);
}

TEST(StoredState, AnimationHasTheFormatFactsTheViewerDependsOn) {
    const std::vector<uint8_t> gif = anigif::viewertest::StoredGifBytes();
    ASSERT_FALSE(gif.empty());
    const std::vector<std::string> faults = anigif::conicgen::CheckAssetFacts(gif);
    // Each fault becomes its own failure, so one run reports them all.
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
    // Without the padding as well.
    EXPECT_TRUE(anigif::conicgen::CheckAssetFacts(gif.data(), gif.size() - 2).empty());
}

}  // namespace
