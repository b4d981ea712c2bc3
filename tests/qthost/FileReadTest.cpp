// loadFile of a file larger than what is read at once: the rest arrives
// between the event loop's passes, and the player ends as it would with the
// same bytes given in memory: the same frames and the same signals, also when
// the file is cut while it is read, and a handler that loads again while the
// bytes are still coming finds nothing of the earlier read left.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "control/ucAniGIF.h"
#include "control/ucAniGIFTestPeer.h"
#include "platform/qt/BoundedRead.h"
#include "qt/QtPlayer.h"
#include "tests/qthost/Hosts.h"
#include "tests/support/GifWriter.h"

namespace anigif::qthosttest {
namespace {

// Frames of noise, which no encoder packs small: 24 frames of 256 x 256, over
// 1.5 MB, so that most of the file comes after the part read at once.
QByteArray NoiseGif() {
    support::GifPlan plan;
    plan.globalTable = support::DistinctTable(256);
    uint32_t seed = 12345;
    for (int k = 0; k < 24; ++k) {
        support::FramePlan f = support::MakeFrame(0, 0, 256, 256, [&](int, int) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<uint8_t>(seed >> 16);
        });
        f.delayCs = 10;
        plan.frames.push_back(f);
    }
    const std::vector<uint8_t> bytes = support::WriteGif(plan);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

const QByteArray& Noise() {
    static const QByteArray gif = NoiseGif();
    return gif;
}

// What a face ends with once every frame is built and it has played a while.
struct Outcome {
    int frameCount = 0;
    QSize imageSize;
    std::vector<std::vector<uint8_t>> frames;  // each frame's indices in the store
    int frameChanges = 0;
    int animationChanges = 0;
    QStringList errors;
    bool operator==(const Outcome&) const = default;
};

// A face of the given kind and stretch, its signals counted.
struct Watched {
    Watched(const char* face, int stretch) : host(MakeHost(face)) {
        host->setStretch(stretch);
        host->on(Signal::FrameChanged, [this] { ++outcome.frameChanges; });
        host->on(Signal::AnimationChanged, [this] { ++outcome.animationChanges; });
        host->onError([this](const QString& why) { outcome.errors << why; });
        clock = std::make_unique<VirtualClock>(*host);
    }
    ucAniGIF& player() const { return host->core().player(); }
    bool arrived() const { return ucAniGIFTestPeer::SourceBytes(player()).Arrived(); }
    // Runs until every frame is built (or the player has emptied), then
    // plays 1.5 s of virtual time.
    Outcome Finish() {
        EXPECT_TRUE(WaitFor([&] {
            clock->advanceMs(5);
            return !ucAniGIFTestPeer::HasPendingBuild(player()) || host->currentFrame() == 0;
        }));
        for (int i = 0; i < 30; ++i) {
            clock->advanceMs(50);
            WaitFor([] { return true; });
        }
        outcome.frameCount = host->frameCount();
        outcome.imageSize = host->imageSize();
        for (int k = 1; k <= outcome.frameCount; ++k) outcome.frames.push_back(ucAniGIFTestPeer::FrameIndices(player(), k));
        return outcome;
    }
    std::unique_ptr<Host> host;
    std::unique_ptr<VirtualClock> clock;
    Outcome outcome;
};

struct Case {
    const char* face;
    int stretch;
};

class FileRead : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_GT(Noise().size(), platform::ArrivingFile::kFirstPart + 512 * 1024);
        path = dir.filePath(QStringLiteral("noise.gif"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(Noise()), Noise().size());
    }
    static bool SlicesTheRead() {
        return GetParam().stretch == kStretchClip && std::string(GetParam().face) == "widget";
    }
    Outcome FromMemory(const QByteArray& bytes) {
        Watched data(GetParam().face, GetParam().stretch);
        data.host->loadData(bytes);
        return data.Finish();
    }
    QTemporaryDir dir;
    QString path;
};

TEST_P(FileRead, ALargeFileEndsAsItsBytesInMemoryDo) {
    Watched file(GetParam().face, GetParam().stretch);
    file.host->loadFile(path);
    // Shown alone, frame 1 needs only the start of the file: the rest is
    // still to come when the widget's load returns. (Scaled, the frames'
    // extent needs the whole stream, and the item reads the frame count as
    // it paints.)
    if (SlicesTheRead()) EXPECT_FALSE(file.arrived());
    const Outcome fromFile = file.Finish();
    EXPECT_EQ(fromFile.frameCount, 24);
    EXPECT_TRUE(fromFile.errors.isEmpty()) << fromFile.errors.join('\n').toStdString();
    EXPECT_TRUE(fromFile == FromMemory(Noise()));
    // The bytes kept for a saved state are the file's, every one of them.
    Watched restored(GetParam().face, GetParam().stretch);
    restored.host->setSavedState(file.host->savedState());
    EXPECT_EQ(restored.Finish().frames, fromFile.frames);
}

TEST_P(FileRead, AFileDeviceIsReadFromItsPositionAndMayGoAtOnce) {
    Watched device(GetParam().face, GetParam().stretch);
    if (!device.host->hasLoadDevice()) GTEST_SKIP() << "no loadDevice on this face";
    // A device read from its position on, then closed and gone at once.
    constexpr qint64 kSkipped = 7;
    QByteArray shifted = QByteArray(kSkipped, 'x') + Noise();
    const QString shiftedPath = dir.filePath(QStringLiteral("shifted.gif"));
    {
        QFile out(shiftedPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(shifted), shifted.size());
    }
    {
        QFile in(shiftedPath);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        ASSERT_TRUE(in.seek(kSkipped));
        EXPECT_TRUE(device.host->loadDevice(&in));
        EXPECT_EQ(in.pos(), in.size()) << "left at its end, as a whole read leaves it";
        if (SlicesTheRead()) EXPECT_FALSE(device.arrived());
    }
    EXPECT_TRUE(device.Finish() == FromMemory(Noise()));
}

TEST_P(FileRead, AFileCutWhileItIsReadEndsAsTheBytesThatCameWould) {
    Watched file(GetParam().face, GetParam().stretch);
    file.host->loadFile(path);
    const qint64 cut = platform::ArrivingFile::kFirstPart + 300 * 1024;
    const bool readWhole = file.arrived();
    EXPECT_EQ(readWhole, !SlicesTheRead());
    ASSERT_TRUE(QFile::resize(path, cut));
    const Outcome fromFile = file.Finish();
    if (!readWhole) {
        // Read past the cut only after it: the stream the player had is the
        // first `cut` bytes, a truncated GIF.
        EXPECT_TRUE(fromFile == FromMemory(Noise().first(cut)));
        EXPECT_GT(fromFile.frameCount, 0);
        EXPECT_LT(fromFile.frameCount, 24);
    } else {
        // Read whole by the load itself, before the cut.
        EXPECT_TRUE(fromFile == FromMemory(Noise()));
    }
}

TEST_P(FileRead, AHandlerLoadingAgainWhileTheBytesComeIsSafe) {
    Watched file(GetParam().face, GetParam().stretch);
    int reloads = 0;
    file.host->on(Signal::FrameChanged, [&] {
        if (reloads < 3 && !file.arrived()) {
            ++reloads;
            file.host->loadFile(path);
        }
    });
    file.host->loadFile(path);
    const Outcome fromFile = file.Finish();
    if (SlicesTheRead()) EXPECT_GT(reloads, 0) << "no reload came while the bytes were arriving";
    EXPECT_EQ(fromFile.frameCount, 24);
    EXPECT_EQ(fromFile.frames, FromMemory(Noise()).frames);
}

INSTANTIATE_TEST_SUITE_P(Faces, FileRead,
                         ::testing::Values(Case{"widget", kStretchClip}, Case{"widget", kStretchFit},
                                           Case{"item", kStretchClip}, Case{"item", kStretchFit}),
                         [](const auto& info) {
                             return std::string(info.param.face) +
                                    (info.param.stretch == kStretchClip ? "_clip" : "_fit");
                         });

}  // namespace
}  // namespace anigif::qthosttest
