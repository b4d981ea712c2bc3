#include "qt/designer/AniGifDesignerPlugin.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerFormWindowInterface>
#include <QtDesigner/QDesignerPropertySheetExtension>
#include <QtDesigner/QExtensionManager>

#include "qt/AniGifWidget.h"

namespace anigif {

namespace {

// Designer saves what its property sheet marks as changed. A form names the
// animation's source, as it names a label's pixmap, unless the widget embeds
// the animation: then the saved state, which carries the bytes, is marked
// instead, and the source unmarked once Designer has marked it. The saved
// state changes behind the sheet's back (a new animation, a setting), so the
// marks are set here whenever it may have.
void MarkStoredProperties(QDesignerFormEditorInterface* core, AniGifWidget* widget) {
    QDesignerPropertySheetExtension* sheet =
        qt_extension<QDesignerPropertySheetExtension*>(core->extensionManager(), widget);
    if (!sheet) return;
    const bool embed = widget->embedAnimation();
    const int state = sheet->indexOf(QStringLiteral("savedState"));
    if (state >= 0) sheet->setChanged(state, embed);
    if (QDesignerFormWindowInterface* form = QDesignerFormWindowInterface::findFormWindow(widget)) form->setDirty(true);
    QTimer::singleShot(0, widget, [sheet, widget] {
        const int source = sheet->indexOf(QStringLiteral("source"));
        if (source >= 0) sheet->setChanged(source, !widget->embedAnimation() && !widget->source().isEmpty());
    });
}

}  // namespace

AniGifDesignerPlugin::AniGifDesignerPlugin(QObject* parent) : QObject(parent) {}

QString AniGifDesignerPlugin::name() const { return QStringLiteral("anigif::AniGifWidget"); }
QString AniGifDesignerPlugin::group() const { return QStringLiteral("Display Widgets"); }
QString AniGifDesignerPlugin::toolTip() const { return QStringLiteral("Animated GIF player"); }
QString AniGifDesignerPlugin::whatsThis() const {
    return QStringLiteral("Plays an animated GIF: choose it with the source property; the form names the file, or keeps the animation itself with embedAnimation.");
}
QString AniGifDesignerPlugin::includeFile() const { return QStringLiteral("anigif/qt/AniGifWidget.h"); }

QIcon AniGifDesignerPlugin::icon() const {
    // Three frames of a film strip.
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QColor colours[] = {QColor(200, 30, 30), QColor(30, 160, 30), QColor(30, 30, 200)};
    for (int i = 0; i < 3; ++i) painter.fillRect(1 + i * 7, 5, 6, 12, colours[i]);
    return QIcon(pixmap);
}

void AniGifDesignerPlugin::initialize(QDesignerFormEditorInterface* core) {
    if (initialized_) return;
    core_ = core;
    initialized_ = true;
}

QWidget* AniGifDesignerPlugin::createWidget(QWidget* parent) {
    auto* widget = new AniGifWidget(parent);
    // Design mode only for a form Designer is editing; QUiLoader asks the
    // same plugin for run-time widgets.
    if (!core_ || !QDesignerFormWindowInterface::findFormWindow(parent)) return widget;
    widget->setDesignMode(true);
    QDesignerFormEditorInterface* core = core_;
    auto mark = [core, widget] { MarkStoredProperties(core, widget); };
    connect(widget, &AniGifWidget::animationChanged, widget, mark);
    connect(widget, &AniGifWidget::settingChanged, widget, mark);
    connect(widget, &AniGifWidget::embedAnimationChanged, widget, mark);
    return widget;
}

QString AniGifDesignerPlugin::domXml() const {
    // A new player has the player's own design size.
    return QStringLiteral(
        "<ui language=\"c++\">\n"
        " <widget class=\"anigif::AniGifWidget\" name=\"aniGif\">\n"
        "  <property name=\"geometry\"><rect><x>0</x><y>0</y><width>87</width><height>82</height></rect></property>\n"
        " </widget>\n"
        "</ui>\n");
}

}  // namespace anigif
