// The memory hints: they make pages, never change what the memory holds.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "platform/Memory.h"

namespace anigif::platform {
namespace {

// Whichever pages of the block were made before, every page wholly inside it
// is there afterwards, and the bytes written before stay as they were.
TEST(Memory, MakePagesMakesTheMissingPagesAndKeepsTheContents) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    constexpr std::size_t kPages = 16;
    void* mapping = mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    auto* bytes = static_cast<uint8_t*>(mapping);
    if (madvise(bytes + 15 * page, page, MADV_POPULATE_WRITE) != 0) {
        munmap(mapping, kPages * page);
        GTEST_SKIP() << "the system makes no pages on request";
    }
    // Pages 1, 2 and 7 written (page 15 made above): runs of missing pages between them.
    bytes[page] = 11;
    bytes[2 * page + 5] = 12;
    bytes[8 * page - 1] = 13;
    // Not on page boundaries: pages 1 .. 14 lie wholly inside.
    MakePages(bytes + page - 3, 14 * page + 3);
    std::vector<unsigned char> resident(kPages);
    ASSERT_EQ(mincore(mapping, kPages * page, resident.data()), 0);
    for (std::size_t i = 1; i <= 14; ++i) EXPECT_TRUE(resident[i] & 1) << "page " << i;
    EXPECT_EQ(bytes[page], 11);
    EXPECT_EQ(bytes[2 * page + 5], 12);
    EXPECT_EQ(bytes[8 * page - 1], 13);
    EXPECT_EQ(bytes[9 * page], 0) << "a page made on request holds zeros";
    munmap(mapping, kPages * page);
}

}  // namespace
}  // namespace anigif::platform
