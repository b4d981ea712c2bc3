// The viewer's tests run inside one QApplication on the offscreen platform.
// The same program doubles as the child process of the end-button tests.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>

#include "tests/viewer/ViewerHarness.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        constexpr char kChild[] = "--viewer-child=";
        if (std::strncmp(argv[i], kChild, sizeof kChild - 1) == 0) {
            return anigif::viewertest::RunViewerChild(argv[i] + sizeof kChild - 1);
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
