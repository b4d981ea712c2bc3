#include "platform/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace anigif::platform {
namespace {

// Below this a block's faults cost too little to be worth a system call.
constexpr std::size_t kPrepareFrom = std::size_t{1} << 20;

}  // namespace

void PrepareForWrite(void* block, std::size_t bytes) {
    if (block == nullptr || bytes < kPrepareFrom) return;
    // On small pages, never huge ones: a fresh huge page is cleared whole in
    // its first fault, and on a virtual machine whose free memory goes back
    // to its host that one clear has been seen to take 25-30 ms; the small
    // pages made together here cost a few microseconds each.
    AvoidHugePages(block, bytes);
    MakePages(block, bytes);
}

void MakePages(void* block, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t pageStart = (start + page - 1) & ~(page - 1);
    const std::uintptr_t pageEnd = (start + bytes) & ~(page - 1);
    if (block == nullptr || pageEnd <= pageStart) return;
    // Memory handed on from a block the process held before has its pages
    // already, and asking for them again walks each one at several times the
    // cost of looking at the page table: only the runs of pages not there
    // are made.
    thread_local std::vector<unsigned char> resident;
    const std::size_t pages = (pageEnd - pageStart) / page;
    resident.resize(pages);
    if (mincore(reinterpret_cast<void*>(pageStart), pageEnd - pageStart, resident.data()) != 0) {
        madvise(reinterpret_cast<void*>(pageStart), pageEnd - pageStart, MADV_POPULATE_WRITE);
        return;
    }
    for (std::size_t i = 0; i < pages;) {
        if (resident[i] & 1) {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < pages && !(resident[j] & 1)) ++j;
        madvise(reinterpret_cast<void*>(pageStart + i * page), (j - i) * page, MADV_POPULATE_WRITE);
        i = j;
    }
#else
    (void)block;
    (void)bytes;
#endif
}

void AvoidHugePages(void* block, std::size_t bytes) {
    if (block == nullptr || bytes < kPrepareFrom) return;
#ifdef MADV_NOHUGEPAGE
    // The advice needs a page-aligned start; the pages wholly inside the block.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t pageStart = (start + page - 1) & ~(page - 1);
    const std::uintptr_t pageEnd = (start + bytes) & ~(page - 1);
    if (pageEnd > pageStart) madvise(reinterpret_cast<void*>(pageStart), pageEnd - pageStart, MADV_NOHUGEPAGE);
#endif
}

}  // namespace anigif::platform
