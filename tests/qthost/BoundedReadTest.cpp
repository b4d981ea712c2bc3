// BoundedRead on its own, past the size from which a worker maps the pages
// ahead of the bytes read: what arrives is every byte, in order, whatever
// the worker did meanwhile, and the limit holds as it does for small reads.

#include <gtest/gtest.h>

#include <QIODevice>
#include <QThread>
#include <cstdint>
#include <vector>

#include "platform/qt/BoundedRead.h"

namespace anigif::qthosttest {
namespace {

using platform::BoundedRead;

// A sequential source of `size` bytes (-1: without end) whose byte i is a
// function of i, so that a byte lost, doubled or zeroed shows.
class PatternDevice final : public QIODevice {
public:
    explicit PatternDevice(qint64 size) : size_(size) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    static uint8_t At(qint64 i) { return static_cast<uint8_t>((i * 2654435761u) >> 13); }
    qint64 given() const { return given_; }

protected:
    qint64 readData(char* data, qint64 max) override {
        const qint64 n = size_ < 0 ? max : std::min(max, size_ - given_);
        if (n <= 0) return -1;
        for (qint64 k = 0; k < n; ++k) data[k] = static_cast<char>(At(given_ + k));
        given_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 size_;
    qint64 given_ = 0;
};

// Pumps as an owner on the event loop would, until the read is over.
BoundedRead::Step PumpToTheEnd(BoundedRead& read, QIODevice& device) {
    for (;;) {
        const BoundedRead::Step step = read.pump(device, true);
        if (step == BoundedRead::Step::Later) QThread::yieldCurrentThread();
        if (step != BoundedRead::Step::More && step != BoundedRead::Step::Later) return step;
    }
}

struct Case {
    const char* name;
    qint64 size;      // of the source
    bool announced;   // its size given to expect()
};

class LargeRead : public ::testing::TestWithParam<Case> {};

TEST_P(LargeRead, ArrivesWholeAndInOrderWithThePagesMadeReadyAhead) {
    const Case& c = GetParam();
    PatternDevice device(c.size);
    BoundedRead read(qint64{64} << 20);
    read.setPagesAhead(true);
    if (c.announced) {
        ASSERT_TRUE(read.expect(c.size));
    }
    ASSERT_EQ(PumpToTheEnd(read, device), BoundedRead::Step::End);
    const std::vector<uint8_t> bytes = read.take();
    ASSERT_EQ(static_cast<qint64>(bytes.size()), c.size);
    qint64 wrong = 0;
    for (qint64 i = 0; i < c.size; ++i) wrong += bytes[static_cast<std::size_t>(i)] != PatternDevice::At(i);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(read.received(), 0);  // handed over
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeRead,
                         ::testing::Values(Case{"Unannounced", (qint64{24} << 20) + 12345, false},
                                           Case{"Announced", (qint64{24} << 20) + 12345, true},
                                           Case{"UnannouncedWholeMegabytes", qint64{20} << 20, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LargeRead, AnEndlessSourceStopsOneBytePastTheLimit) {
    PatternDevice device(-1);
    constexpr qint64 kLimit = qint64{20} << 20;
    BoundedRead read(kLimit);
    read.setPagesAhead(true);
    EXPECT_EQ(PumpToTheEnd(read, device), BoundedRead::Step::TooLarge);
    EXPECT_EQ(read.received(), 0);  // the bytes are gone
    EXPECT_LE(device.given(), kLimit + BoundedRead::kChunk);
}

TEST(LargeRead, ASourceLongerThanItsAnnouncedSizeStillArrivesWhole) {
    // The buffer outgrows its reservation while the worker maps ahead of it.
    constexpr qint64 kSize = qint64{30} << 20;
    PatternDevice device(kSize);
    BoundedRead read(qint64{64} << 20);
    read.setPagesAhead(true);
    ASSERT_TRUE(read.expect(qint64{12} << 20));
    ASSERT_EQ(PumpToTheEnd(read, device), BoundedRead::Step::End);
    const std::vector<uint8_t> bytes = read.take();
    ASSERT_EQ(static_cast<qint64>(bytes.size()), kSize);
    qint64 wrong = 0;
    for (qint64 i = 0; i < kSize; ++i) wrong += bytes[static_cast<std::size_t>(i)] != PatternDevice::At(i);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace anigif::qthosttest
