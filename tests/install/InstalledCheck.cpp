// Loads the QML module or the Qt Designer plugin the way an application finds
// them once installed, in a process of its own that links nothing of the
// player, and plays a GIF with what it loaded:
//
//   installed_check qml ROOT GIF          import AniGif (found through QML_IMPORT_PATH)
//   installed_check designer PLUGIN GIF   the Designer plugin's file, through QPluginLoader
//
// ROOT is the tree the module must come from (a staged install or unpacked
// packages): a copy of the module elsewhere on the machine that got loaded in
// its place fails the check. Exit status 0 when the animation played.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPluginLoader>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>
#include <QWidget>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

int Fail(const QString& why) {
    std::fprintf(stderr, "installed_check: %s\n", qPrintable(why));
    return 1;
}

bool WaitFor(const std::function<bool()>& cond) {
    QDeadlineTimer deadline(30000);
    while (!cond()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The file this process mapped for a library whose name ends in `name`, from
// the kernel's own list; empty when none is mapped.
QString MappedFile(const QString& name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QTextStream in(&maps);
    for (QString line = in.readLine(); !line.isNull(); line = in.readLine()) {
        const qsizetype at = line.indexOf(QLatin1Char('/'));
        if (at >= 0 && line.endsWith(QLatin1Char('/') + name)) return line.mid(at);
    }
    return {};
}

bool Inside(const QString& file, const QString& root) {
    const QString dir = QFileInfo(root).canonicalFilePath() + QLatin1Char('/');
    return QFileInfo(file).canonicalFilePath().startsWith(dir);
}

// Plays `gif` in an AnimatedGif that a QML file of its own imports, and waits
// for the second frame.
int CheckQml(const QString& root, const QString& gif) {
    QTemporaryDir dir;
    QFile qml(dir.filePath(QStringLiteral("main.qml")));
    if (!qml.open(QIODevice::WriteOnly)) return Fail(QStringLiteral("cannot write ") + qml.fileName());
    qml.write("import AniGif\n\nAnimatedGif {\n    width: 48\n    height: 40\n}\n");
    qml.close();

    QQuickView view;
    view.setSource(QUrl::fromLocalFile(qml.fileName()));
    if (view.status() != QQuickView::Ready) {
        QString why = QStringLiteral("import AniGif failed:");
        for (const QQmlError& e : view.errors()) why += QLatin1Char(' ') + e.toString();
        return Fail(why);
    }
    const QString plugin = MappedFile(QStringLiteral("libanigif_qmlplugin.so"));
    if (!Inside(plugin, root)) return Fail(QStringLiteral("the module came from '%1', not from under %2").arg(plugin, root));
    QQuickItem* item = view.rootObject();
    item->setProperty("source", QUrl::fromLocalFile(gif));
    if (item->property("frameCount").toInt() < 2) return Fail(QStringLiteral("AnimatedGif did not load ") + gif);
    view.show();
    if (!WaitFor([&] { return item->property("currentFrame").toInt() >= 2; }))
        return Fail(QStringLiteral("AnimatedGif stayed on frame %1").arg(item->property("currentFrame").toInt()));
    std::printf("AniGif from %s played %s to frame %d\n", qPrintable(plugin), qPrintable(gif),
                item->property("currentFrame").toInt());
    return 0;
}

// Creates the widget as Designer does, from the plugin's file, and plays `gif` in it.
int CheckDesigner(const QString& pluginFile, const QString& gif) {
    QPluginLoader loader(pluginFile);
    auto* plugin = qobject_cast<QDesignerCustomWidgetInterface*>(loader.instance());
    if (plugin == nullptr) return Fail(QStringLiteral("no Designer plugin in %1: %2").arg(pluginFile, loader.errorString()));
    plugin->initialize(nullptr);
    std::unique_ptr<QWidget> widget(plugin->createWidget(nullptr));
    if (widget == nullptr) return Fail(QStringLiteral("the plugin created no widget"));
    if (QLatin1String(widget->metaObject()->className()) != plugin->name())
        return Fail(QStringLiteral("the plugin made a %1, not a %2").arg(widget->metaObject()->className(), plugin->name()));
    widget->resize(48, 40);
    widget->setProperty("source", QUrl::fromLocalFile(gif));
    if (widget->property("frameCount").toInt() < 2) return Fail(plugin->name() + QStringLiteral(" did not load ") + gif);
    widget->show();
    if (!WaitFor([&] { return widget->property("currentFrameNumber").toInt() >= 2; }))
        return Fail(plugin->name() + QStringLiteral(" did not play"));
    std::printf("%s from %s played %s to frame %d\n", qPrintable(plugin->name()), qPrintable(pluginFile),
                qPrintable(gif), widget->property("currentFrameNumber").toInt());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 || (args[1] != QLatin1String("qml") && args[1] != QLatin1String("designer"))) {
        std::fprintf(stderr, "usage: installed_check qml ROOT GIF | designer PLUGIN GIF\n");
        return 2;
    }
    return args[1] == QLatin1String("qml") ? CheckQml(args[2], args[3]) : CheckDesigner(args[2], args[3]);
}
