// conicgen: renders the viewer's conic-sections animation and writes it as a GIF.
//   conicgen OUT.gif            write the animation, print its size and frame rectangles
//   conicgen --png DIR          write the quantised frames as frame01.png .. frame51.png
// Both may be given together. The output is the same, byte for byte, on every run.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "tools/conicgen/AnimationWriter.h"
#include "tools/conicgen/AssetFacts.h"
#include "tools/conicgen/ConicScene.h"
#include "tools/conicgen/Quantise.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: conicgen OUT.gif [--png DIR]\n       conicgen --png DIR\n");
    return 2;
}

// Creates DIR with its missing parents; a directory that is already there counts as success. The
// first image that fails to save ends the run with false, and the frames saved before it stay on
// disk.
bool WritePngs(const anigif::conicgen::IndexedAnimation& animation, const QString& dir) {
    if (!QDir().mkpath(dir)) return false;
    QList<QRgb> table;
    // Palette entries are packed as 0xRRGGBB, so 0xFF8000 becomes red 255, green 128, blue 0. The
    // table keeps the palette's order because the frame bytes are indices into it.
    for (uint32_t c : animation.palette) table.push_back(qRgb((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
    for (std::size_t f = 0; f < animation.frames.size(); ++f) {
        QImage image(animation.width, animation.height, QImage::Format_Indexed8);
        image.setColorTable(table);
        // Copied row by row because QImage pads each scan line to a multiple of four bytes, while
        // the frame data is packed at exactly width bytes per row. With a width of 101, row 2
        // starts at byte 202 in the frame but at byte 208 in the image.
        for (int y = 0; y < animation.height; ++y)
            std::copy_n(animation.frames[f].data() + static_cast<std::size_t>(y) * animation.width, animation.width,
                        image.scanLine(y));
        const QString name = QStringLiteral("%1/frame%2.png").arg(dir).arg(f + 1, 2, 10, QLatin1Char('0'));
        if (!image.save(name, "PNG")) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string gifPath, pngDir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A trailing --png with no directory fails this test and, starting with a dash, the next
        // one too, so it ends in the usage text. A second GIF path does the same, while a repeated
        // --png replaces the earlier directory.
        if (arg == "--png" && i + 1 < argc) pngDir = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && gifPath.empty()) gifPath = arg;
        else return Usage();
    }
    if (gifPath.empty() && pngDir.empty()) return Usage();

    // Text needs a GUI application, but no display: render offscreen always.
    int qtArgc = 3;
    // Qt keeps references to the argument count and array, so these locals must outlive gui. The
    // tool's own arguments are not passed on to Qt.
    char app[] = "conicgen", platform[] = "-platform", offscreen[] = "offscreen";
    char* qtArgv[] = {app, platform, offscreen, nullptr};
    QGuiApplication gui(qtArgc, qtArgv);

    try {
        const anigif::conicgen::IndexedAnimation animation = anigif::conicgen::QuantiseFrames(anigif::conicgen::RenderAnimation());
        if (!pngDir.empty() && !WritePngs(animation, QString::fromStdString(pngDir))) {
            std::fprintf(stderr, "conicgen: cannot write the frames to %s\n", pngDir.c_str());
            return 1;
        }
        if (!gifPath.empty()) {
            const anigif::conicgen::EncodedAnimation gif = anigif::conicgen::EncodeAnimation(animation);
            // Checked before the output is opened, so a GIF that breaks a rule leaves an existing
            // file untouched. Every violation is printed before the exit.
            const std::vector<std::string> violations = anigif::conicgen::CheckAssetFacts(gif.bytes);
            for (const std::string& problem : violations) std::fprintf(stderr, "conicgen: %s\n", problem.c_str());
            if (!violations.empty()) return 1;
            std::ofstream out(gifPath, std::ios::binary);
            out.write(reinterpret_cast<const char*>(gif.bytes.data()), static_cast<std::streamsize>(gif.bytes.size()));
            // Closing flushes the buffer, so a full disk may only show here; the stream is
            // therefore tested after the close.
            out.close();
            if (!out) {
                std::fprintf(stderr, "conicgen: cannot write %s\n", gifPath.c_str());
                return 1;
            }
            std::printf("%s: %zu bytes, %zu frames, %d colours\n", gifPath.c_str(), gif.bytes.size(), gif.rects.size(),
                        animation.colourCount);
            for (std::size_t f = 0; f < gif.rects.size(); ++f) {
                const anigif::conicgen::FrameRect& r = gif.rects[f];
                std::printf("frame %2zu: %3d x %3d at (%3d, %3d)\n", f + 1, r.width, r.height, r.left, r.top);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "conicgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
