// The stream's byte store: bytes of its own or lent by a keeper, read alike,
// and lent bytes never written.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/AniError.h"
#include "base/ByteStore.h"

namespace anigif {
namespace {

ByteStore::Lent LendOf(const std::shared_ptr<const std::vector<uint8_t>>& bytes) {
    return {bytes, bytes->data(), bytes->size()};
}

TEST(ByteStore, LentBytesAreReadInPlaceAndKeptAliveByEveryCopy) {
    auto lent = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'});
    const std::weak_ptr<const std::vector<uint8_t>> watch = lent;
    ByteStore store;
    store.Lend(1, LendOf(lent));
    lent.reset();
    EXPECT_TRUE(store.IsLent());
    EXPECT_EQ(store.LBound(), 1);
    EXPECT_EQ(store.UBound(), 6);
    EXPECT_EQ(store(4), '8');
    EXPECT_THROW(store(7), AniError);
    EXPECT_THROW(store(0), AniError);

    ByteStore copy = store;
    ByteStore moved = std::move(store);
    EXPECT_EQ(copy.Data(), moved.Data()) << "a copy shares the lent bytes";
    moved.Erase();
    EXPECT_FALSE(watch.expired()) << "the copy still refers to them";
    copy.Erase();
    EXPECT_TRUE(watch.expired());
}

TEST(ByteStore, AWriteTakesACopyOfLentBytesFirst) {
    const auto lent = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
    ByteStore store;
    store.Lend(1, LendOf(lent));
    *store.MutableAt(2) = 9;
    EXPECT_FALSE(store.IsLent());
    EXPECT_EQ(store.Vector(), (std::vector<uint8_t>{1, 9, 3}));
    EXPECT_EQ(*lent, (std::vector<uint8_t>{1, 2, 3})) << "the keeper's bytes stay as they were";
    EXPECT_EQ(lent.use_count(), 1);
}

TEST(ByteStore, OwnBytesSurviveCopyAndMove) {
    ByteStore store;
    store.Assign(1, {5, 6, 7});
    const uint8_t* storage = store.Data();
    ByteStore copy = store;
    *copy.MutableAt(1) = 0;
    EXPECT_EQ(store(1), 5) << "a copy of own bytes is a copy";
    const ByteStore moved = std::move(store);
    EXPECT_EQ(moved.Data(), storage) << "a move keeps the storage";
    EXPECT_EQ(moved.Vector(), (std::vector<uint8_t>{5, 6, 7}));

    ByteStore zeros;
    zeros.Redim(1, 0);
    EXPECT_FALSE(zeros.Empty());
    EXPECT_EQ(zeros.Count(), 0);
    EXPECT_THROW(zeros.Redim(1, -1), AniError);
}

// Bytes 0..size-1 that come in as they are asked for, and stop at `endsAt`
// (a source cut short) when that is less than their size.
class Trickle final : public ByteArrival {
public:
    Trickle(std::size_t size, std::size_t endsAt) : bytes(size, 0), endsAt_(endsAt) {}
    std::size_t Reach(std::size_t end) override {
        for (; present_ < std::min({end, bytes.size(), endsAt_}); ++present_) bytes[present_] = static_cast<uint8_t>(present_ + 1);
        if (present_ < end) ended_ = true;
        if (present_ == bytes.size()) ended_ = true;
        ++reaches;
        return present_;
    }
    std::size_t Present() const override { return present_; }
    bool Ended() const override { return ended_; }
    std::vector<uint8_t> bytes;
    int reaches = 0;

private:
    std::size_t endsAt_;
    std::size_t present_ = 0;
    bool ended_ = false;
};

ByteStore::Lent LendOf(const std::shared_ptr<Trickle>& source) {
    return {source, source->bytes.data(), source->bytes.size(), source.get()};
}

// Every way of reading the store brings the bytes it reads, and only those.
TEST(ByteStore, ArrivingBytesAreBroughtAsTheyAreRead) {
    auto source = std::make_shared<Trickle>(10, 10);
    ByteStore store;
    store.Lend(1, LendOf(source));
    EXPECT_EQ(store.Count(), 10);
    EXPECT_FALSE(store.Arrived());
    EXPECT_EQ(store(3), 3);
    EXPECT_EQ(source->Present(), 3u) << "nothing past what was read";
    store.CheckRange(4, 3);
    EXPECT_EQ(*store.At(6), 6);
    EXPECT_EQ(source->Present(), 6u);
    const ByteStore copy = store;  // a copy holds every byte
    EXPECT_TRUE(store.Arrived());
    EXPECT_EQ(copy.Vector(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    const int reaches = source->reaches;
    EXPECT_EQ(store(10), 10);
    EXPECT_EQ(source->reaches, reaches) << "once every byte came, reads go straight to them";
    EXPECT_THROW(store(11), AniError);
}

// A source that ends short ends the stream where it stopped, for the reads
// after it and for the one that found the end.
TEST(ByteStore, ArrivingBytesCutShortEndTheStreamThere) {
    struct Case {
        const char* name;
        void (*read)(const ByteStore&);
        bool raises;  // the read itself reaches past the cut
    };
    const Case cases[] = {
        {"a byte past the cut", [](const ByteStore& s) { s(8); }, true},
        {"a range across the cut", [](const ByteStore& s) { s.CheckRange(3, 4); }, true},
        {"every byte", [](const ByteStore& s) { s.Complete(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<Trickle>(10, 5);
        ByteStore store;
        store.Lend(1, LendOf(source));
        if (c.raises)
            EXPECT_THROW(c.read(store), AniError);
        else
            c.read(store);
        EXPECT_EQ(store.Count(), 5);
        EXPECT_EQ(store.UBound(), 5);
        EXPECT_TRUE(store.Arrived());
        EXPECT_EQ(store(5), 5);
        EXPECT_THROW(store(6), AniError);
        EXPECT_EQ(store.Vector(), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    }
}

}  // namespace
}  // namespace anigif
