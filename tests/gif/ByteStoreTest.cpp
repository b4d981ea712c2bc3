// The stream's byte store: bytes of its own or lent by a keeper, read alike,
// and lent bytes never written.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace anigif
