// Reads by the widget and the QML item: a new load ends a download still in
// flight, downloads and devices stop at the player's input limit and say so,
// a sequential device is read from the event loop as its bytes come.
//
// The limit is lowered for these tests (the player's own is 2 GiB less two
// bytes); the benchmark viewer_read_stall runs the full-size bodies.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "qt/QtPlayer.h"
#include "tests/qthost/Hosts.h"
#include "tests/qthost/LoopbackHttp.h"

namespace anigif::qthosttest {
namespace {

constexpr qint64 kLimit = 4096;

class ReadTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        host = MakeHost(GetParam());
        host->core().setInputLimit(kLimit);
        host->onError([this](const QString& why) { errors << why; });
        host->on(Signal::AnimationChanged, [this] { ++changes; });
    }

    QByteArray a = SolidGif(12, 10, 3);
    QByteArray b = SolidGif(12, 10, 4);
    LoopbackHttp server;
    std::unique_ptr<Host> host;
    QStringList errors;
    int changes = 0;
};

TEST_P(ReadTest, ALaterLoadStaysWhenADownloadInFlightWouldHaveEnded) {
    LoopbackHttp::Route slow{200, b};
    slow.pieceBytes = 8;
    slow.pieceMs = 15;
    server.route("/slow.gif", slow);
    host->loadUrl(QUrl(server.url("/slow.gif")));
    ASSERT_TRUE(WaitFor([&] { return server.requests() == 1; }));
    ASSERT_TRUE(host->loadData(a));
    EXPECT_EQ(changes, 1);
    // The download was ended, not merely outlived: the server saw the client go.
    ASSERT_TRUE(WaitFor([&] { return server.cutShort() + server.completed() == 1; }));
    EXPECT_EQ(server.cutShort(), 1);
    QTest::qWait(200);
    EXPECT_EQ(host->frameCount(), 3);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_P(ReadTest, ADownloadAnnouncingMoreThanTheLimitFailsBeforeItsBody) {
    LoopbackHttp::Route big{200, b};
    big.filler = 1 << 20;
    big.pieceBytes = 1024;  // slowly: the refusal must not wait for the body
    big.pieceMs = 50;
    server.route("/big.gif", big);
    ASSERT_TRUE(host->loadData(a));
    host->loadUrl(QUrl(server.url("/big.gif")));
    ASSERT_TRUE(WaitFor([&] { return !errors.isEmpty(); }, 5000));
    EXPECT_TRUE(errors.first().contains("larger than the player's limit of 4096 bytes")) << errors.first().toStdString();
    EXPECT_TRUE(errors.first().startsWith(server.url("/big.gif"))) << errors.first().toStdString();
    ASSERT_TRUE(WaitFor([&] { return server.cutShort() == 1; }, 5000));
    // A failed download leaves the animation on show.
    EXPECT_EQ(host->frameCount(), 3);
}

TEST_P(ReadTest, ChunkedAndEndlessBodiesStopAtTheLimit) {
    LoopbackHttp::Route chunked{200, b};
    chunked.filler = 64 << 10;
    chunked.chunked = true;
    server.route("/chunked.gif", chunked);
    LoopbackHttp::Route endless{200, b};
    endless.filler = -1;
    server.route("/endless.gif", endless);
    for (const char* path : {"/chunked.gif", "/endless.gif"}) {
        SCOPED_TRACE(path);
        errors.clear();
        host->loadUrl(QUrl(server.url(path)));
        ASSERT_TRUE(WaitFor([&] { return !errors.isEmpty(); }, 10000));
        EXPECT_TRUE(errors.first().contains("larger than the player's limit of 4096 bytes"))
            << errors.first().toStdString();
    }
    // The endless one at least was ended by the player.
    ASSERT_TRUE(WaitFor([&] { return server.cutShort() >= 1; }, 5000));
}

TEST_P(ReadTest, ABodyWithinTheLimitLoads) {
    LoopbackHttp::Route chunked{200, b};
    chunked.chunked = true;
    server.route("/b.gif", chunked);
    host->loadUrl(QUrl(server.url("/b.gif")));
    ASSERT_TRUE(WaitFor([&] { return changes == 1; }));
    EXPECT_EQ(host->frameCount(), 4);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    // The animation read keeps its bytes for a saved state.
    const QByteArray state = host->savedState();
    ASSERT_TRUE(host->loadData(a));
    host->setSavedState(state);
    EXPECT_EQ(host->frameCount(), 4);
}

// The player reads the bytes a load was given where they lie, without a copy:
// a later write to the caller's array, or the end of the raw buffer an array
// was made over, changes nothing of what plays and what a saved state holds.
TEST_P(ReadTest, LoadedBytesStayAsGivenWhateverTheCallerDoesAfter) {
    VirtualClock clock(*host);
    ASSERT_TRUE(host->loadData(b));
    const QByteArray expected = host->savedState();

    QByteArray mine = b;
    ASSERT_TRUE(host->loadData(mine));
    mine.fill('\0');
    EXPECT_EQ(host->savedState(), expected);

    auto raw = std::make_unique<std::vector<char>>(b.begin(), b.end());
    const QByteArray over = QByteArray::fromRawData(raw->data(), static_cast<qsizetype>(raw->size()));
    ASSERT_TRUE(host->loadData(over));
    std::fill(raw->begin(), raw->end(), '\0');
    raw.reset();
    clock.advanceMs(20);  // frames 2..4 built from the stream
    clock.advanceMs(100);
    clock.advanceMs(100);
    EXPECT_EQ(host->frameCount(), 4);
    EXPECT_EQ(host->currentFrame(), 3);
    EXPECT_EQ(host->savedState(), expected);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Faces, ReadTest, ::testing::Values("widget", "item"));

// ---- Devices (the widget) ----

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        host = MakeWidgetHost();
        host->core().setInputLimit(kLimit);
        host->onError([this](const QString& why) { errors << why; });
        host->on(Signal::AnimationChanged, [this] { ++changes; });
    }
    QByteArray a = SolidGif(12, 10, 3);
    QByteArray b = SolidGif(12, 10, 4);
    std::unique_ptr<Host> host;
    QStringList errors;
    int changes = 0;
};

TEST_F(DeviceTest, ASequentialDeviceIsReadAsItsBytesCome) {
    ASSERT_TRUE(host->loadData(b));
    const QByteArray state = host->savedState();
    ASSERT_TRUE(host->loadData(a));
    changes = 0;
    auto* device = new TrickleDevice(b, 16, 2, host->object());
    EXPECT_TRUE(host->loadDevice(device));  // the read has begun
    EXPECT_EQ(host->frameCount(), 3);       // the animation on show stays meanwhile
    ASSERT_TRUE(WaitFor([&] { return changes == 1; }));
    EXPECT_EQ(host->frameCount(), 4);
    EXPECT_EQ(host->savedState(), state) << "the bytes read are the saved state's";
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(DeviceTest, ASequentialDevicePastTheLimitFailsWhenItGetsThere) {
    QByteArray big = b;
    big.append(QByteArray(2 * kLimit, 'x'));
    auto* device = new TrickleDevice(big, 512, 1, host->object());
    EXPECT_TRUE(host->loadDevice(device));
    ASSERT_TRUE(WaitFor([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors.first(), "device: larger than the player's limit of 4096 bytes");
    EXPECT_LE(device->pos(), kLimit + 1);  // read no further than it took to know
    EXPECT_EQ(host->frameCount(), 0);
}

TEST_F(DeviceTest, AnEndlessDeviceFailsAtTheLimit) {
    QFile zero("/dev/zero");
    ASSERT_TRUE(zero.open(QIODevice::ReadOnly));
    ASSERT_TRUE(zero.isSequential());
    EXPECT_TRUE(host->loadDevice(&zero));
    ASSERT_TRUE(WaitFor([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors.first(), "device: larger than the player's limit of 4096 bytes");
}

TEST_F(DeviceTest, ARandomAccessDeviceOverTheLimitFailsWithoutBeingRead) {
    QByteArray big = b;
    big.append(QByteArray(2 * kLimit, 'x'));
    QBuffer buffer(&big);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    EXPECT_FALSE(host->loadDevice(&buffer));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first(), "device: larger than the player's limit of 4096 bytes");
    EXPECT_EQ(buffer.pos(), 0);
}

TEST_F(DeviceTest, ANewLoadEndsADeviceReadInFlight) {
    auto* device = new TrickleDevice(b, 4, 5, host->object());
    EXPECT_TRUE(host->loadDevice(device));
    ASSERT_TRUE(host->loadData(a));
    QTest::qWait(300);  // long enough for the whole device
    EXPECT_EQ(host->frameCount(), 3);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(DeviceTest, ADeviceDestroyedBeforeItsEndFailsTheRead) {
    auto* device = new TrickleDevice(b, 4, 5, host->object());
    EXPECT_TRUE(host->loadDevice(device));
    delete device;
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first(), "device: destroyed before its end");
}

}  // namespace
}  // namespace anigif::qthosttest
