#pragma once

// Replaces the global allocation functions of a test binary with versions that count the calls made on a thread
// that has switched counting on. JUCE's containers call malloc/realloc directly, so those are counted too where
// the C library allows it (not under the sanitizers, which own malloc). Include from exactly one source file
// of a test binary.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <execinfo.h>
#include <new>
#include <string>

namespace testsupport::allocation
{
inline thread_local bool countingHere = false;
inline std::atomic<long> heapCalls { 0 };

// Where the binary's first counted call came from, so that a failure says which code allocated rather than only
// that something did.
inline void* firstCallStack[48];
inline std::atomic<int> firstCallDepth { 0 };
inline thread_local bool takingStack = false;
// The unwinder loads on its first use, which allocates: that happens here, before anything is counted.
inline const int unwinderLoaded = [] { void* frames[2]; return backtrace (frames, 2); }();

// When set, only the calls whose stack passes through this stretch of code count: a loaded library's, whose calls
// are in question apart from those of the code that hosts it.
inline std::atomic<std::uintptr_t> countedCodeBegin { 0 }, countedCodeEnd { 0 };

inline bool passesThroughCountedCode (void* const* frames, int depth) noexcept
{
    const auto begin = countedCodeBegin.load(), end = countedCodeEnd.load();
    return std::any_of (frames, frames + depth, [&] (void* frame)
    {
        return begin <= (std::uintptr_t) frame && (std::uintptr_t) frame < end;
    });
}

inline void note() noexcept
{
    if (! countingHere || takingStack)
        return;
    const bool filtered = countedCodeEnd.load() != 0;
    if (! filtered && firstCallDepth.load() != 0)
    {
        heapCalls.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    takingStack = true;
    void* frames[48];
    const int depth = backtrace (frames, 48);
    takingStack = false;
    if (filtered && ! passesThroughCountedCode (frames, depth))
        return;
    heapCalls.fetch_add (1, std::memory_order_relaxed);
    int expected = 0;
    if (firstCallDepth.compare_exchange_strong (expected, -1))
    {
        std::copy (frames, frames + depth, firstCallStack);
        firstCallDepth = depth;
    }
}

/** The stack of the first counted call, one frame a line (empty when none was counted). */
inline std::string firstCallTrace()
{
    const int depth = firstCallDepth.load();
    if (depth <= 0)
        return {};
    const bool wasCounting = countingHere;
    countingHere = false;
    std::string text;
    if (auto** symbols = backtrace_symbols (firstCallStack, depth))
    {
        for (int i = 0; i < depth; ++i)
            text += std::string (symbols[i]) + "\n";
        std::free (symbols);
    }
    countingHere = wasCounting;
    return text;
}

/** Counts the heap calls this thread makes while it lives. */
struct ScopedCount
{
    ScopedCount() : before (heapCalls.load()) { countingHere = true; }
    ~ScopedCount() { countingHere = false; }
    long calls() const { return heapCalls.load() - before; }
    long before;
};
} // namespace testsupport::allocation

// GCC names its sanitizers by these macros; clang answers through __has_feature.
#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define QG_SANITIZER_OWNS_MALLOC 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer)
  #define QG_SANITIZER_OWNS_MALLOC 1
 #endif
#endif

#if ! defined (QG_SANITIZER_OWNS_MALLOC)
 #define QG_COUNT_MALLOC 1
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);

void* malloc (size_t n)              { testsupport::allocation::note(); return __libc_malloc (n); }
void* calloc (size_t a, size_t b)    { testsupport::allocation::note(); return __libc_calloc (a, b); }
void* realloc (void* p, size_t n)    { testsupport::allocation::note(); return __libc_realloc (p, n); }
void free (void* p)                  { if (p != nullptr) testsupport::allocation::note(); __libc_free (p); }
}
#endif

void* operator new (size_t n)
{
    testsupport::allocation::note();
    if (auto* p = std::malloc (n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[] (size_t n)                               { return operator new (n); }
void* operator new (size_t n, const std::nothrow_t&) noexcept { testsupport::allocation::note(); return std::malloc (n == 0 ? 1 : n); }
void* operator new[] (size_t n, const std::nothrow_t&) noexcept { testsupport::allocation::note(); return std::malloc (n == 0 ? 1 : n); }
void operator delete (void* p) noexcept                       { if (p != nullptr) testsupport::allocation::note(); std::free (p); }
void operator delete[] (void* p) noexcept                     { operator delete (p); }
void operator delete (void* p, size_t) noexcept               { operator delete (p); }
void operator delete[] (void* p, size_t) noexcept             { operator delete (p); }
