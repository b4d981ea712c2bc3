// Replaces the C allocation functions for this program and forwards them to
// glibc's own entry points, adding up the usable size of every live block.

#include "bench/control/HeapCounter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* __libc_valloc(std::size_t);
void* __libc_pvalloc(std::size_t);
void __libc_free(void*);
}

namespace {

// Signed, so that a block made before the counting began and freed after it
// cannot wrap the count around.
std::atomic<long long> gInUse{0};
std::atomic<long long> gPeak{0};

long long Size(void* p) { return static_cast<long long>(malloc_usable_size(p)); }

void Added(void* p) {
    if (p == nullptr) return;
    const long long now = gInUse.fetch_add(Size(p)) + Size(p);
    long long peak = gPeak.load();
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
}

void Removed(void* p) {
    if (p != nullptr) gInUse.fetch_sub(Size(p));
}

}  // namespace

extern "C" {

void* malloc(std::size_t n) {
    void* p = __libc_malloc(n);
    Added(p);
    return p;
}

void* calloc(std::size_t count, std::size_t size) {
    void* p = __libc_calloc(count, size);
    Added(p);
    return p;
}

void* realloc(void* old, std::size_t n) {
    const long long before = old ? Size(old) : 0;
    void* p = __libc_realloc(old, n);
    // A failed realloc leaves the old block; a size of 0 frees it.
    if (p == nullptr && n != 0) return nullptr;
    gInUse.fetch_sub(before);
    Added(p);
    return p;
}

void free(void* p) {
    Removed(p);
    __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t n) {
    void* p = __libc_memalign(alignment, n);
    Added(p);
    return p;
}

void* aligned_alloc(std::size_t alignment, std::size_t n) { return memalign(alignment, n); }

void* valloc(std::size_t n) {
    void* p = __libc_valloc(n);
    Added(p);
    return p;
}

void* pvalloc(std::size_t n) {
    void* p = __libc_pvalloc(n);
    Added(p);
    return p;
}

int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    void* p = memalign(alignment, n);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"

namespace anigif::heap {

long long InUse() { return gInUse.load(); }
long long Peak() { return gPeak.load(); }
void ResetPeak() { gPeak.store(gInUse.load()); }

}  // namespace anigif::heap
