#pragma once
/// @file
/// Memory hints of the platform: a large block about to be written whole gets
/// its pages in one go rather than one fault per page as the writes reach them.

#include <cstddef>

namespace anigif::platform {

/// Readies the `bytes` bytes at `block`, writable memory the caller owns, for
/// being written through from start to end: the pages are made at once, on
/// small pages. A hint; small blocks and systems without it are left as they
/// are, and the contents are not changed.
void PrepareForWrite(void* block, std::size_t bytes);

/// Makes the pages of the `bytes` bytes at `block`, writable memory the
/// caller owns and is about to write whole, in one go, on whatever page size
/// the block has; pages already there stay as they are. A hint; the contents
/// are not changed.
void MakePages(void* block, std::size_t bytes);

/// Keeps the `bytes` bytes at `block` on small pages: for memory that the UI
/// thread fills a piece at a time, where one huge page's first write can stall
/// for milliseconds while the system gathers free memory for it. A hint; the
/// contents are not changed.
void AvoidHugePages(void* block, std::size_t bytes);

}  // namespace anigif::platform
