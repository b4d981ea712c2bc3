// The Qt Designer plugin: loaded as Designer loads it, the widget it makes in
// a form being designed, the .ui Designer writes from it, and that layout
// built at run time by QUiLoader and by uic-generated code.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QPluginLoader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUiLoader>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerIntegration>
#include <QtDesigner/QDesignerFormWindowCursorInterface>
#include <QtDesigner/QDesignerFormWindowInterface>
#include <QtDesigner/QDesignerFormWindowManagerInterface>
#include <QtDesigner/qdesigner_components.h>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>
#include <functional>
#include <memory>

#include "qt/AniGifWidget.h"
#include "tests/support/GifWriter.h"
#include "tests/support/QtWait.h"
#include "ui_PlayerForm.h"
#include "ui_SourceForm.h"

namespace {

using anigif::AniGifWidget;

using anigif::support::WaitFor;

QDesignerCustomWidgetInterface* LoadPlugin() {
    static QPluginLoader loader(QStringLiteral(ANIGIF_DESIGNER_PLUGIN));
    return qobject_cast<QDesignerCustomWidgetInterface*>(loader.instance());
}

QString FixtureGif() { return QStringLiteral(ANIGIF_FIXTURE_GIF); }

// Two 20 x 8 frames: another animation than the fixture's.
QByteArray TwoFrameGif() {
    anigif::support::GifPlan plan;
    plan.globalTable = {0x102030, 0xF0E0D0};
    plan.loops = 0;
    for (int k = 0; k < 2; ++k) {
        anigif::support::FramePlan f =
            anigif::support::MakeFrame(0, 0, 20, 8, [k](int x, int) { return static_cast<uint8_t>((x + k) % 2); });
        f.delayCs = 10;
        plan.frames.push_back(f);
    }
    const std::vector<uint8_t> bytes = anigif::support::WriteGif(plan);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A form built at run time by QUiLoader from a .ui text, and its player.
std::unique_ptr<QWidget> Build(const QString& ui) {
    QUiLoader loader;
    QByteArray bytes = ui.toUtf8();
    QBuffer buffer(&bytes);
    return std::unique_ptr<QWidget>(loader.load(&buffer));
}
QWidget* PlayerIn(const std::unique_ptr<QWidget>& form) {
    return form ? form->findChild<QWidget*>(QStringLiteral("player")) : nullptr;
}

// A run-time widget built from a layout: playing, on frame 1 or later, its
// three frames of 12 x 10 mirrored left to right as stored.
void ExpectPlaying(QWidget* player) {
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->property("frameCount").toInt(), 3);
    EXPECT_EQ(player->property("imageSize").toSize(), QSize(12, 10));
    EXPECT_EQ(player->property("mirrored").toInt(), AniGifWidget::MirrorLeftRight);
    EXPECT_FALSE(player->property("designMode").toBool());
    QSignalSpy frames(player, SIGNAL(frameChanged(int)));
    player->window()->show();
    ASSERT_TRUE(WaitFor([&] { return frames.count() >= 2; }));
    EXPECT_EQ(player->property("action").toInt(), AniGifWidget::Play);
}

TEST(DesignerPlugin, LoadsAsDesignerLoadsItAndDescribesThePlayer) {
    QDesignerCustomWidgetInterface* plugin = LoadPlugin();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->name(), "anigif::AniGifWidget");
    EXPECT_EQ(plugin->includeFile(), "anigif/qt/AniGifWidget.h");
    EXPECT_FALSE(plugin->isContainer());
    EXPECT_FALSE(plugin->icon().isNull());
    EXPECT_TRUE(plugin->domXml().contains("class=\"anigif::AniGifWidget\""));
    // Outside Designer (no form editor), the widget it makes is a run-time one.
    std::unique_ptr<QWidget> widget(plugin->createWidget(nullptr));
    ASSERT_NE(widget, nullptr);
    EXPECT_FALSE(widget->property("designMode").toBool());
}

// Designer itself: its form editor with this plugin among its custom widgets.
class DesignerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QCoreApplication::addLibraryPath(QStringLiteral(ANIGIF_PLUGIN_ROOT));
        QDesignerComponents::initializeResources();
        core_ = QDesignerComponents::createFormEditor(nullptr);
        new QDesignerIntegration(core_, core_);  // it registers itself with the core
        QDesignerComponents::createTaskMenu(core_, core_);
        QDesignerComponents::initializePlugins(core_);
    }
    static void TearDownTestSuite() {
        delete core_;
        core_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(core_, nullptr);
        form_ = core_->formWindowManager()->createFormWindow(nullptr);
        ASSERT_NE(form_, nullptr);
    }
    void TearDown() override { delete form_; }

    // Opens a form holding one player, as Designer does with a .ui file. The
    // player comes from the plugin's own copy of the widget, so the test
    // reaches it through its properties and invokable members.
    QWidget* OpenPlayerForm() {
        form_->setContents(QStringLiteral(
            "<ui version=\"4.0\"><class>Form</class><widget class=\"QWidget\" name=\"Form\">"
            "<property name=\"geometry\"><rect><x>0</x><y>0</y><width>200</width><height>150</height></rect></property>"
            "<widget class=\"anigif::AniGifWidget\" name=\"player\">"
            "<property name=\"geometry\"><rect><x>10</x><y>10</y><width>87</width><height>82</height></rect></property>"
            "</widget></widget>"
            "<customwidgets><customwidget><class>anigif::AniGifWidget</class><extends>QWidget</extends>"
            "<header>qt/AniGifWidget.h</header></customwidget></customwidgets></ui>"));
        QWidget* main = form_->mainContainer();
        if (!main) return nullptr;
        QWidget* player = main->findChild<QWidget*>(QStringLiteral("player"));
        return player && QLatin1String(player->metaObject()->className()) == "anigif::AniGifWidget" ? player : nullptr;
    }

    static inline QDesignerFormEditorInterface* core_ = nullptr;
    QDesignerFormWindowInterface* form_ = nullptr;
};

TEST_F(DesignerTest, ThePlayerRunsInDesignModeAndTheFormNamesItsFileOrEmbedsIt) {
    QWidget* player = OpenPlayerForm();
    ASSERT_NE(player, nullptr) << "Designer did not make the player through the plugin";
    EXPECT_TRUE(player->property("designMode").toBool());

    // Empty: the dotted outline along the edges, the background inside.
    player->resize(20, 16);
    const QImage empty = player->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb inside = empty.pixel(10, 8);
    int outlineDots = 0;
    for (int x = 0; x < 20; ++x) outlineDots += empty.pixel(x, 0) != inside;
    EXPECT_GT(outlineDots, 3);
    EXPECT_LT(outlineDots, 20);  // dotted, not solid

    // Chosen in the property editor: frame 1 only, no playback, the bytes kept.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString gif = dir.filePath("spinner.gif");
    ASSERT_TRUE(QFile::copy(FixtureGif(), gif));
    form_->cursor()->setWidgetProperty(player, QStringLiteral("source"), QUrl::fromLocalFile(gif));
    form_->cursor()->setWidgetProperty(player, QStringLiteral("mirrored"),
                                       QVariant::fromValue(AniGifWidget::MirrorLeftRight));
    QTest::qWait(50);
    EXPECT_EQ(player->property("frameCount").toInt(), 3);
    EXPECT_EQ(player->property("currentFrameNumber").toInt(), 1);
    EXPECT_EQ(player->property("action").toInt(), AniGifWidget::Stop);
    bool stepped = true;
    ASSERT_TRUE(QMetaObject::invokeMethod(player, "jumpToNextFrame", Q_RETURN_ARG(bool, stepped)));
    EXPECT_FALSE(stepped);
    EXPECT_EQ(player->property("currentFrameNumber").toInt(), 1);

    // What Designer writes: the file's name, as for a label's pixmap; not its bytes.
    const QString named = form_->contents();
    EXPECT_TRUE(named.contains("name=\"source\"")) << named.toStdString();
    EXPECT_TRUE(named.contains("spinner.gif")) << named.toStdString();
    // The property editor knows the modes by name, and the form stores the name.
    EXPECT_TRUE(named.contains("<enum>anigif::AniGif::MirrorLeftRight</enum>")) << named.toStdString();
    EXPECT_FALSE(named.contains("name=\"savedState\"")) << named.toStdString();
    EXPECT_LT(named.size(), 2000);

    // Built at run time from exactly that text, it plays the file; a new
    // animation in the file is what the next run shows.
    ExpectPlaying(PlayerIn(Build(named)));
    ASSERT_TRUE(QFile::remove(gif));
    ASSERT_TRUE(WriteFile(gif, TwoFrameGif()));
    const std::unique_ptr<QWidget> rebuilt = Build(named);
    const QWidget* changed = PlayerIn(rebuilt);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->property("frameCount").toInt(), 2);
    EXPECT_EQ(changed->property("imageSize").toSize(), QSize(20, 8));

    // Embedded on request: the saved state holds the animation, the form no
    // longer needs the file.
    form_->cursor()->setWidgetProperty(player, QStringLiteral("source"), QUrl::fromLocalFile(FixtureGif()));
    form_->cursor()->setWidgetProperty(player, QStringLiteral("embedAnimation"), true);
    QTest::qWait(50);
    const QString embedded = form_->contents();
    EXPECT_TRUE(embedded.contains("name=\"savedState\"")) << embedded.toStdString();
    EXPECT_FALSE(embedded.contains("name=\"source\"")) << embedded.toStdString();
    ExpectPlaying(PlayerIn(Build(embedded)));
}

// Both forms name their modes as forms made before the modes moved out of
// the widget's class did (anigif::AniGifWidget::ActualSize); they load with them.
TEST(DesignerLayout, QUiLoaderBuildsAPlayingWidgetThroughThePlugin) {
    QUiLoader loader;
    loader.clearPluginPaths();
    loader.addPluginPath(QStringLiteral(ANIGIF_PLUGIN_ROOT "/designer"));
    ASSERT_TRUE(loader.availableWidgets().contains("anigif::AniGifWidget"));
    for (const char* path : {ANIGIF_PLAYER_FORM, ANIGIF_SOURCE_FORM}) {
        SCOPED_TRACE(path);
        QFile file(QString::fromUtf8(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        std::unique_ptr<QWidget> form(loader.load(&file));
        ASSERT_NE(form, nullptr) << loader.errorString().toStdString();
        QWidget* player = form->findChild<QWidget*>(QStringLiteral("player"));
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->property("stretch").toInt(), AniGifWidget::ActualSize);
        ExpectPlaying(player);
    }
}

TEST(DesignerLayout, UicGeneratedCodeBuildsAPlayingWidget) {
    QWidget form;
    Ui::PlayerForm ui;
    ui.setupUi(&form);
    EXPECT_EQ(ui.player->stretch(), AniGifWidget::ActualSize);
    EXPECT_EQ(ui.player->size(), QSize(12, 10));
    EXPECT_TRUE(ui.player->embedAnimation());  // saved again, it keeps the bytes
    ExpectPlaying(ui.player);
}

TEST(DesignerLayout, UicGeneratedCodePlaysTheResourceAFormNames) {
    QWidget form;
    Ui::SourceForm ui;
    ui.setupUi(&form);
    EXPECT_EQ(ui.player->source(), QUrl("qrc:/designertest/three.gif"));
    EXPECT_FALSE(ui.player->embedAnimation());
    EXPECT_EQ(ui.player->size(), QSize(12, 10));
    ExpectPlaying(ui.player);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
