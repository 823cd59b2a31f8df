#include "CountingAllocator.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// The functions below run from the first allocation of the process on, in
// the sanitizer build before the sanitizer's run time is set up (its own
// start allocates): they are not instrumented, and use only the compiler's
// atomics (no library call that could be).
#define NOT_SANITIZED __attribute__((no_sanitize("address", "thread", "undefined")))
// The C library's functions hand on to the allocator behind by a tail call
// (optimized even in this -O0 binary): the allocator then sees the caller's
// address as its caller's, and LeakSanitizer still knows the dynamic
// loader's blocks for what they are.
#define HANDS_ON NOT_SANITIZED __attribute__((optimize("O2", "omit-frame-pointer")))

namespace {

typedef void* (*MallocFn)(size_t) noexcept;
typedef void* (*CallocFn)(size_t, size_t) noexcept;
typedef void* (*ReallocFn)(void*, size_t) noexcept;
typedef void (*FreeFn)(void*) noexcept;

MallocFn s_malloc = nullptr;
CallocFn s_calloc = nullptr;
ReallocFn s_realloc = nullptr;
FreeFn s_free = nullptr;

// What dlsym allocates while the functions behind these are looked up comes
// from here (and is never freed to the allocator behind).
alignas(std::max_align_t) char s_boot[8192];
size_t s_bootUsed = 0;
int s_resolving = 0;

NOT_SANITIZED bool inBoot(const void* p)
{
    return p >= static_cast<const void*>(s_boot) && p < static_cast<const void*>(s_boot + sizeof s_boot);
}

NOT_SANITIZED void* bootAllocate(size_t n)
{
    const size_t rounded = (n + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    const size_t at = __atomic_fetch_add(&s_bootUsed, rounded, __ATOMIC_SEQ_CST);
    return at + rounded <= sizeof s_boot ? s_boot + at : nullptr;
}

// Whether the functions behind are being looked up now (the look-up
// allocates): those allocations come from the boot buffer.
NOT_SANITIZED bool resolving()
{
    return __atomic_load_n(&s_resolving, __ATOMIC_SEQ_CST) > 0 && !__atomic_load_n(&s_free, __ATOMIC_SEQ_CST);
}

NOT_SANITIZED void resolve()
{
    if (__atomic_load_n(&s_free, __ATOMIC_SEQ_CST)) {
        return;
    }
    __atomic_fetch_add(&s_resolving, 1, __ATOMIC_SEQ_CST);
    s_malloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
    s_calloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
    s_realloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
    __atomic_store_n(&s_free, reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free")), __ATOMIC_SEQ_CST);
    __atomic_fetch_sub(&s_resolving, 1, __ATOMIC_SEQ_CST);
}

// The code whose allocations count: this binary's and the C++ library's
// (executable segments, found once, before the first count).
struct Range
{
    uintptr_t from, to;
};
Range s_ranges[16];
int s_rangeCount = 0;

// The executable segments of a loaded object, added to ranges (count of
// them so far, most at the most).
void addExecutable(const dl_phdr_info* info, Range* ranges, int* count, int most)
{
    for (int i = 0; i < info->dlpi_phnum && *count < most; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && (ph.p_flags & PF_X)) {
            const uintptr_t from = info->dlpi_addr + ph.p_vaddr;
            ranges[(*count)++] = Range{from, from + ph.p_memsz};
        }
    }
}

int addRanges(dl_phdr_info* info, size_t, void*)
{
    const char* name = info->dlpi_name ? info->dlpi_name : "";
    const bool mine = name[0] == '\0' || strstr(name, "libstdc++") != nullptr;
    if (mine) {
        addExecutable(info, s_ranges, &s_rangeCount, 16);
    }
    return 0;
}

// The libraries the engine reads data through (countLibraries): their
// allocations count too while that is on.
Range s_libraryRanges[32];
int s_libraryRangeCount = 0;
bool s_countLibraries = false;

const char* const kLibraries[] = {"libxml2", "libtinyxml", "libfreetype", "libpng16", "libz.so", "libminizip"};

int addLibraryRanges(dl_phdr_info* info, size_t, void*)
{
    const char* name = info->dlpi_name ? info->dlpi_name : "";
    bool library = false;
    for (const char* l : kLibraries) {
        library = library || strstr(name, l) != nullptr;
    }
    if (library) {
        addExecutable(info, s_libraryRanges, &s_libraryRangeCount, 32);
    }
    return 0;
}

NOT_SANITIZED bool counted(const void* caller)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(caller);
    for (int i = 0; i < s_rangeCount; ++i) {
        if (a >= s_ranges[i].from && a < s_ranges[i].to) {
            return true;
        }
    }
    if (__atomic_load_n(&s_countLibraries, __ATOMIC_RELAXED)) {
        for (int i = 0; i < s_libraryRangeCount; ++i) {
            if (a >= s_libraryRanges[i].from && a < s_libraryRanges[i].to) {
                return true;
            }
        }
    }
    return false;
}

// ALLOCATION_BACKTRACE=1: the stack of each failed allocation goes to
// standard error (to find the code a failing case runs into).
bool s_backtrace = false;

thread_local bool t_armed = false;
thread_local long t_failAt = 0;
thread_local long t_count = 0;
thread_local bool t_failed = false;

// Whether the allocation the caller makes now is the one to fail.
NOT_SANITIZED bool failsNow(const void* caller)
{
    if (!t_armed || !counted(caller)) {
        return false;
    }
    if (++t_count == t_failAt) {
        t_failed = true;
        if (s_backtrace) {
            void* frames[32];
            t_armed = false;
            backtrace_symbols_fd(frames, backtrace(frames, 32), 2);
            t_armed = true;
        }
        return true;
    }
    return false;
}

NOT_SANITIZED void* newBlock(size_t n, const void* caller)
{
    resolve();
    if (failsNow(caller)) {
        return nullptr;
    }
    return s_malloc(n ? n : 1);
}

} // namespace

namespace counting_allocator {

void arm(long failAt)
{
    resolve();
    if (s_rangeCount == 0) {
        dl_iterate_phdr(&addRanges, nullptr);
        const char* trace = getenv("ALLOCATION_BACKTRACE");
        s_backtrace = trace && trace[0] == '1';
        if (s_backtrace) {
            // The unwinder is loaded now, not inside a failing allocation.
            void* frames[4];
            backtrace(frames, 4);
        }
    }
    t_count = 0;
    t_failed = false;
    t_failAt = failAt;
    t_armed = true;
}

void countLibraries(bool on)
{
    if (on) {
        // Looked up now: the libraries are loaded by the time a test asks.
        s_libraryRangeCount = 0;
        dl_iterate_phdr(&addLibraryRanges, nullptr);
    }
    __atomic_store_n(&s_countLibraries, on, __ATOMIC_SEQ_CST);
}

Tally disarm()
{
    t_armed = false;
    return Tally{t_count, t_failed};
}

bool armed()
{
    return t_armed;
}

} // namespace counting_allocator

extern "C" {

HANDS_ON void* malloc(size_t n) noexcept
{
    if (resolving()) {
        return bootAllocate(n);
    }
    resolve();
    if (failsNow(__builtin_return_address(0))) {
        return nullptr;
    }
    return s_malloc(n);
}

HANDS_ON void* calloc(size_t count, size_t size) noexcept
{
    if (resolving()) {
        // Zeroed already: the buffer is static and never reused.
        return size && count > SIZE_MAX / size ? nullptr : bootAllocate(count * size);
    }
    resolve();
    if (failsNow(__builtin_return_address(0))) {
        return nullptr;
    }
    return s_calloc(count, size);
}

HANDS_ON void* realloc(void* p, size_t n) noexcept
{
    resolve();
    if (inBoot(p)) {
        void* q = s_malloc(n);
        if (q) {
            const size_t room = static_cast<size_t>(s_boot + sizeof s_boot - static_cast<char*>(p));
            __builtin_memcpy(q, p, n < room ? n : room);
        }
        return q;
    }
    if (n > 0 && failsNow(__builtin_return_address(0))) {
        return nullptr;
    }
    return s_realloc(p, n);
}

HANDS_ON void free(void* p) noexcept
{
    if (!p || inBoot(p)) {
        return;
    }
    resolve();
    s_free(p);
}

} // extern "C"

NOT_SANITIZED void* operator new(size_t n)
{
    void* p = newBlock(n, __builtin_return_address(0));
    if (!p) {
        throw std::bad_alloc();
    }
    return p;
}

NOT_SANITIZED void* operator new[](size_t n)
{
    void* p = newBlock(n, __builtin_return_address(0));
    if (!p) {
        throw std::bad_alloc();
    }
    return p;
}

NOT_SANITIZED void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    return newBlock(n, __builtin_return_address(0));
}

NOT_SANITIZED void* operator new[](size_t n, const std::nothrow_t&) noexcept
{
    return newBlock(n, __builtin_return_address(0));
}

NOT_SANITIZED void operator delete(void* p) noexcept
{
    free(p);
}

NOT_SANITIZED void operator delete[](void* p) noexcept
{
    free(p);
}

NOT_SANITIZED void operator delete(void* p, size_t) noexcept
{
    free(p);
}

NOT_SANITIZED void operator delete[](void* p, size_t) noexcept
{
    free(p);
}

NOT_SANITIZED void operator delete(void* p, const std::nothrow_t&) noexcept
{
    free(p);
}

NOT_SANITIZED void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    free(p);
}

// The aligned forms (the engine's sprites are over-aligned), counted the
// same way, from the aligned allocation of the allocator behind.
namespace {

NOT_SANITIZED void* alignedBlock(size_t n, std::align_val_t al, const void* caller)
{
    resolve();
    if (failsNow(caller)) {
        return nullptr;
    }
    void* p = nullptr;
    const size_t alignment = static_cast<size_t>(al) < sizeof(void*) ? sizeof(void*) : static_cast<size_t>(al);
    return posix_memalign(&p, alignment, n ? n : 1) == 0 ? p : nullptr;
}

} // namespace

NOT_SANITIZED void* operator new(size_t n, std::align_val_t al)
{
    void* p = alignedBlock(n, al, __builtin_return_address(0));
    if (!p) {
        throw std::bad_alloc();
    }
    return p;
}

NOT_SANITIZED void* operator new[](size_t n, std::align_val_t al)
{
    void* p = alignedBlock(n, al, __builtin_return_address(0));
    if (!p) {
        throw std::bad_alloc();
    }
    return p;
}

NOT_SANITIZED void* operator new(size_t n, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return alignedBlock(n, al, __builtin_return_address(0));
}

NOT_SANITIZED void* operator new[](size_t n, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return alignedBlock(n, al, __builtin_return_address(0));
}

NOT_SANITIZED void operator delete(void* p, std::align_val_t) noexcept
{
    free(p);
}

NOT_SANITIZED void operator delete[](void* p, std::align_val_t) noexcept
{
    free(p);
}

NOT_SANITIZED void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    free(p);
}

NOT_SANITIZED void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    free(p);
}

NOT_SANITIZED void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    free(p);
}

NOT_SANITIZED void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    free(p);
}
