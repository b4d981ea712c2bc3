// anigif_embedbag LAYOUT.ui ANIMATION.gif
//
// Stores an animation in a layout as the saved state of its player: a
// property bag holding the GIF under "gif" (a byte array from index 1, the
// stream followed by two zero bytes) and Long 1 under "mirror", serialised
// and base64 encoded into the player's savedState property. The rest of the
// layout is left byte for byte as it was.

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <cstdio>
#include <vector>

#include "platform/PropertyBag.h"

namespace {

constexpr char kOpen[] = "<property name=\"savedState\">";
constexpr char kValueOpen[] = "<cstring>";
constexpr char kValueClose[] = "</cstring>";
constexpr int kLineLength = 76;

int Fail(const char* what, const char* name) {
    std::fprintf(stderr, "anigif_embedbag: %s: %s\n", what, name);
    return 1;
}

QByteArray SavedState(const QByteArray& gif) {
    anigif::platform::ByteArray bytes;
    bytes.lbound = 1;
    bytes.bytes.assign(gif.begin(), gif.end());
    bytes.bytes.push_back(0);
    bytes.bytes.push_back(0);
    bytes.dims = {static_cast<long>(bytes.bytes.size())};

    anigif::platform::PropertyBag bag;
    bag.WriteProperty("gif", bytes, anigif::platform::Empty{});
    bag.WriteProperty("mirror", int32_t{1}, int32_t{0});
    const std::vector<uint8_t> contents = bag.Contents();
    return QByteArray(reinterpret_cast<const char*>(contents.data()), static_cast<qsizetype>(contents.size()))
        .toBase64();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: anigif_embedbag LAYOUT.ui ANIMATION.gif\n");
        return 2;
    }
    QFile gifFile(QString::fromLocal8Bit(argv[2]));
    if (!gifFile.open(QIODevice::ReadOnly)) return Fail("cannot read", argv[2]);
    const QByteArray gif = gifFile.readAll();
    if (!gif.startsWith("GIF8")) return Fail("not a GIF stream", argv[2]);

    QFile layoutFile(QString::fromLocal8Bit(argv[1]));
    if (!layoutFile.open(QIODevice::ReadOnly)) return Fail("cannot read", argv[1]);
    QByteArray layout = layoutFile.readAll();
    layoutFile.close();

    // The player's one savedState property, its value between the cstring tags.
    const qsizetype property = layout.indexOf(kOpen);
    if (property < 0 || layout.indexOf(kOpen, property + 1) >= 0) {
        return Fail("needs exactly one savedState property", argv[1]);
    }
    const qsizetype valueOpen = layout.indexOf(kValueOpen, property);
    const qsizetype valueClose = layout.indexOf(kValueClose, valueOpen);
    if (valueOpen < 0 || valueClose < 0) return Fail("savedState holds no cstring", argv[1]);
    const qsizetype begin = valueOpen + qsizetype(sizeof kValueOpen) - 1;

    // One base64 line per text line, indented like the element around it, so
    // a new animation shows in a diff as the lines it changed.
    const QByteArray state = SavedState(gif);
    QByteArray text = "\n";
    for (qsizetype at = 0; at < state.size(); at += kLineLength) {
        text += "     " + state.mid(at, kLineLength) + "\n";
    }
    text += "    ";
    layout.replace(begin, valueClose - begin, text);

    QSaveFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly) || out.write(layout) != layout.size() || !out.commit()) {
        return Fail("cannot write", argv[1]);
    }
    std::printf("%s: %lld GIF bytes stored, %lld bytes of saved state\n", argv[1],
                static_cast<long long>(gif.size()), static_cast<long long>(state.size()));
    return 0;
}
