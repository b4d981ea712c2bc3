#pragma once
// The form engine of the viewer: QUiLoader building windows from stored
// layouts, with the player host among the classes it can create.

#include <QString>
#include <QUiLoader>

class QWidget;

namespace anigif::viewer {

class FormLoader : public QUiLoader {
    Q_OBJECT
public:
    using QUiLoader::QUiLoader;
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override;
};

// Makes the layouts compiled into the program readable under ":/viewer/".
void RegisterStoredLayouts();

// Builds the window stored under a resource path of the program (":/viewer/Form1.ui");
// null when the layout cannot be read.
QWidget* LoadStoredForm(const QString& resourcePath);

}  // namespace anigif::viewer
