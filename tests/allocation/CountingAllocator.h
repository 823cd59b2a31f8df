#ifndef TARVEX_TEST_COUNTING_ALLOCATOR_H
#define TARVEX_TEST_COUNTING_ALLOCATOR_H

// The allocator of the allocation-failure tests: this binary's own malloc,
// calloc, realloc and free (in front of the C library's, or of the
// sanitizer's, found with dlsym(RTLD_NEXT)) and its own global operator new
// and delete (through that malloc). Unarmed it only passes calls on. Armed,
// it counts the allocations the calling thread makes from the code of this
// binary (the engine, the bindings, the host, the test) and from the C++
// library on its behalf, and fails one of them: malloc, calloc and realloc
// give NULL (realloc leaves the old block as it is), operator new throws
// std::bad_alloc (the aligned forms too). Allocations of other threads, and those the GL driver,
// the Lua interpreter, FreeType or the C library make inside themselves, are
// neither counted nor failed (unless countLibraries says so): the first have
// no caller to report to, and the others are the libraries' own business
// (the interpreter reports its own failures as "not enough memory" already).

namespace counting_allocator {

// Starts counting this thread's allocations; the failAt-th (from 1) fails,
// none when failAt is 0.
void arm(long failAt);

struct Tally
{
    long allocations;   // counted since arm
    bool failed;        // the failAt-th was reached and failed
};

// While on, the allocations that the libraries the engine reads data
// through make inside themselves (libxml2, TinyXML, FreeType, libpng, zlib,
// minizip) count and fail too: a load's answer to their failures is
// swept as its own.
void countLibraries(bool on);

// Stops counting; what was counted since arm.
Tally disarm();

// Whether this thread is armed now.
bool armed();

} // namespace counting_allocator

#endif
