// Plays the GIF named on the command line in a window of the animation's own
// size; a click pauses and resumes it. Given a number of milliseconds too, it
// quits after that long and says how many frames it showed.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include <anigif/qt/AniGifWidget.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: consumer_qt FILE.gif [MS]\n");
        return 2;
    }
    anigif::AniGifWidget gif;
    gif.setStretch(anigif::AniGifWidget::ActualSize);
    QObject::connect(&gif, &anigif::AniGifWidget::error,
                     [](const QString& reason) { std::fprintf(stderr, "%s\n", qPrintable(reason)); });
    QObject::connect(&gif, &anigif::AniGifWidget::clicked,
                     [&gif] { gif.setPaused(gif.action() == anigif::AniGifWidget::Play); });
    int shown = 0;
    QObject::connect(&gif, &anigif::AniGifWidget::frameChanged, [&shown](int) { ++shown; });

    if (!gif.loadFile(QString::fromLocal8Bit(argv[1]))) return 1;
    gif.show();
    if (argc > 2) QTimer::singleShot(std::atoi(argv[2]), &app, &QApplication::quit);
    const int status = app.exec();
    std::printf("%d frames in the animation, %d shown\n", gif.frameCount(), shown);
    return status;
}
