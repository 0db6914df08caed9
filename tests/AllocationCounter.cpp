/*
 * Counts each thread's heap allocations and mutex lock attempts while counting is armed. It does
 * this by defining malloc, calloc, realloc, memalign, aligned_alloc, posix_memalign,
 * pthread_mutex_lock and pthread_mutex_trylock in the test binary, so these are called in place of
 * glibc's, and then forwards each call to glibc. arm() zeroes both counts and starts counting on
 * the calling thread; disarm() stops counting and returns the allocation count; locks() reads the
 * lock count afterwards. Under address or thread sanitizers every function is a stub that reports
 * nothing.
 */
#include "AllocationCounter.h"

#include <cstddef>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

namespace allocationcounter
{
bool available()
{
    return false;
}
void arm() {}
// Returns zero here, so a caller that skips available() sees no allocations.
long disarm()
{
    return 0;
}
long locks()
{
    return 0;
}
} // namespace allocationcounter

#else

extern "C"
{
// glibc's internal allocators, which the overrides call so that they never re-enter themselves.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
int realMutexLock (pthread_mutex_t*);
int realMutexTrylock (pthread_mutex_t*);
}
// glibc's own entry points under their internal names.
__asm__(".symver realMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
// These lines bind the two names to glibc's versioned mutex functions, so the overrides below
// reach the real locking without calling themselves.
__asm__(".symver realMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");

namespace
{
// Per-thread, so only the arming thread counts; other threads pass through note() with no effect.
thread_local bool armed = false;
thread_local long count = 0;
thread_local long lockCount = 0;

inline void note()
{
    if (armed)
        ++count;
}

inline void noteLock()
{
    if (armed)
        ++lockCount;
}
} // namespace

// Every C++ allocation (operator new, containers, JUCE's HeapBlock) ends in one of these.
extern "C"
{
void* malloc (size_t size)
{
    note();
    return __libc_malloc (size);
}

void* calloc (size_t n, size_t size)
{
    note();
    return __libc_calloc (n, size);
}

// Each realloc counts once, whether it grows, shrinks or moves the block.
void* realloc (void* p, size_t size)
{
    note();
    return __libc_realloc (p, size);
}

void* memalign (size_t alignment, size_t size)
{
    note();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    note();
    return __libc_memalign (alignment, size);
}

// std::mutex and the framework's CriticalSection end here.
int pthread_mutex_lock (pthread_mutex_t* m)
{
    noteLock();
    return realMutexLock (m);
}

int pthread_mutex_trylock (pthread_mutex_t* m)
{
    noteLock();
    return realMutexTrylock (m);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    note();
    // Counted once; a null result is returned as ENOMEM and leaves *out untouched.
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}

namespace allocationcounter
{
bool available()
{
    return true;
}

void arm()
{
    // Both counts are reset before arming, so totals from an earlier run never carry over.
    count = 0;
    lockCount = 0;
    armed = true;
}

long disarm()
{
    // The lock count stays readable through locks() until the next arm().
    armed = false;
    return count;
}

long locks()
{
    return lockCount;
}
} // namespace allocationcounter

#endif
