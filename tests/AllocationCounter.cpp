// Counts heap allocations made on threads that ask for it, by interposing the C and C++ allocators.
#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <pthread.h>
#include <sched.h>

// Replacement allocators note each call in the calling thread's own counters, then pass it to
// glibc's __libc_ functions, which do the work without coming back through the replacements. A
// test brackets the code it measures with start() and stop() on the same thread. Separately, one
// process-wide name and flag can park matching threads inside their allocation calls.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace
{
thread_local bool counting = false;
thread_local long allocations = 0, frees = 0;

// A Linux thread name holds 15 bytes at most.
char heldName[16] = {};
std::atomic<bool> holding { false };

// Spins until the flag clears; the flag is tested first, so allocations cost one atomic load while
// nothing is held.
void holdIfNamed()
{
    if (! holding.load (std::memory_order_acquire))
        return;
    char name[16] = {};
    // For the calling thread this reads the name without allocating.
    if (pthread_getname_np (pthread_self(), name, sizeof (name)) != 0 || std::strcmp (name, heldName) != 0)
        return;
    while (holding.load (std::memory_order_acquire))
        sched_yield();
}

// Counts before the allocator runs, so a failed attempt counts too, and a held thread has already
// counted its call.
void noteAllocation()
{
    if (counting)
        ++allocations;
    holdIfNamed();
}
void noteFree (void* p) { if (counting && p != nullptr) ++frees; }
} // namespace

namespace allocationcounter
{
void start() { allocations = frees = 0; counting = true; }
Counts stop() { counting = false; return { allocations, frees }; }

void holdThreadsNamed (const char* name)
{
    // Copies at most 15 bytes, leaving the final zero in place. The name is written before the
    // release store, so a thread that sees the flag set also sees the name.
    std::strncpy (heldName, name, sizeof (heldName) - 1);
    holding.store (true, std::memory_order_release);
}

void releaseHeldThreads() { holding.store (false, std::memory_order_release); }
} // namespace allocationcounter

extern "C"
{
void* malloc (size_t size) { noteAllocation(); return __libc_malloc (size); }
void* calloc (size_t n, size_t size) { noteAllocation(); return __libc_calloc (n, size); }
// Counts as one allocation and no free, even when the block moves.
void* realloc (void* p, size_t size) { noteAllocation(); return __libc_realloc (p, size); }
void free (void* p) { noteFree (p); __libc_free (p); }
void* memalign (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }
void* aligned_alloc (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }
int posix_memalign (void** out, size_t alignment, size_t size)
{
    noteAllocation();
    *out = __libc_memalign (alignment, size);
    return *out != nullptr ? 0 : ENOMEM;
}
}

void* operator new (size_t size)
{
    noteAllocation();
    // Calls glibc directly, as going through malloc above would count twice. Size 0 becomes 1, so
    // a null result means failure.
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t size) { return operator new (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { return operator new (size, std::nothrow); }
void operator delete (void* p) noexcept { noteFree (p); __libc_free (p); }
void operator delete[] (void* p) noexcept { operator delete (p); }
void operator delete (void* p, size_t) noexcept { operator delete (p); }
void operator delete[] (void* p, size_t) noexcept { operator delete (p); }
