// The viewer: Form1 is its start-up window; the program ends with it.

#include <QApplication>
#include <QWidget>

#include "viewer/Form1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    anigif::viewer::Form1 form;
    form.window()->show();
    return app.exec();
}
