#pragma once
// The player in Qt Designer's widget box.
//
// Inside Designer (which hands the plugin its form editor) the widget runs in
// design mode: frame 1 only, a dotted outline, no timer, and the GIF bytes
// kept. Choosing an animation (the `source` property, or any setting) marks
// `savedState` for saving, so the .ui file carries the animation and its
// settings; QUiLoader and uic-generated code restore it at run time into a
// playing widget. `source` itself is not kept in the file: the bytes are.
// Created by anything else (QUiLoader finding the plugin), the widget is an
// ordinary run-time one.

#include <QObject>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

namespace anigif {

class AniGifDesignerPlugin : public QObject, public QDesignerCustomWidgetInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetInterface")
    Q_INTERFACES(QDesignerCustomWidgetInterface)
public:
    explicit AniGifDesignerPlugin(QObject* parent = nullptr);

    QString name() const override;
    QString group() const override;
    QString toolTip() const override;
    QString whatsThis() const override;
    QString includeFile() const override;
    QIcon icon() const override;
    bool isContainer() const override { return false; }
    QWidget* createWidget(QWidget* parent) override;
    bool isInitialized() const override { return initialized_; }
    void initialize(QDesignerFormEditorInterface* core) override;
    QString domXml() const override;

private:
    QDesignerFormEditorInterface* core_ = nullptr;
    bool initialized_ = false;
};

}  // namespace anigif
