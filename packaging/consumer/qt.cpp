// Puts the player's Qt widget in a window, loads a GIF and quits when the
// first frame has been painted.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include <anigif/control/ucAniGIF.h>
#include <anigif/qt/AniGifWidget.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) return 2;
    anigif::AniGifWidget gif;
    const bool loaded = gif.loadFile(argv[1]);
    gif.show();
    QTimer::singleShot(300, &app, &QApplication::quit);
    app.exec();
    std::printf("loaded=%d frames=%d\n", loaded ? 1 : 0, gif.frameCount());
    return loaded ? 0 : 1;
}
