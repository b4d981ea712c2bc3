#include "viewer/FormLoader.h"

#include <QFile>
#include <QFont>
#include <QWidget>

#include "qt/AniGifWidget.h"

// Resources linked from a static library register only when asked to; this
// must sit outside any namespace.
static void RegisterLayouts() {
    static bool registered = false;
    if (registered) return;
    Q_INIT_RESOURCE(Form1);
    registered = true;
}

namespace anigif::viewer {

QWidget* FormLoader::createWidget(const QString& className, QWidget* parent, const QString& name) {
    // Layouts stored before the widget moved into the anigif namespace name it
    // platform::AniGifWidget; they keep loading with the player in its place.
    if (className == QLatin1String("anigif::AniGifWidget") || className == QLatin1String("platform::AniGifWidget")) {
        auto* player = new anigif::AniGifWidget(parent);
        player->setObjectName(name);
        return player;
    }
    return QUiLoader::createWidget(className, parent, name);
}

void RegisterStoredLayouts() { RegisterLayouts(); }

QWidget* LoadStoredForm(const QString& resourcePath) {
    RegisterLayouts();
    // The layouts name a font this system does not have. Its nearest relative
    // here is Liberation Sans, a sans serif of the same narrow proportions,
    // which keeps every caption inside its control; DejaVu Sans otherwise.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFile layout(resourcePath);
    if (!layout.open(QIODevice::ReadOnly)) return nullptr;
    FormLoader loader;
    return loader.load(&layout);
}

}  // namespace anigif::viewer
