#ifndef TARVEX_TEST_INTERPOSER_CONTROL_H
#define TARVEX_TEST_INTERPOSER_CONTROL_H

// The fault interposer (tools/faultinject) driven from inside a test program
// that was started with it in LD_PRELOAD: found with dlsym, so that a program
// run without it sees present() false and injects nothing.

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "faultinject.h"

namespace interposer {

inline bool present()
{
    return dlsym(RTLD_DEFAULT, "tarvex_fault_arm") != nullptr;
}

// The kind named as the interposer names it ("open", "pread", "stat", ...).
inline int kindNamed(const char* name)
{
    auto kindName = (tarvex_fault_kind_name_fn)dlsym(RTLD_DEFAULT, "tarvex_fault_kind_name");
    for (int k = 0; kindName && k < TARVEX_FAULT_KINDS; ++k) {
        if (std::strcmp(kindName(k), name) == 0) {
            return k;
        }
    }
    return -1;
}

// Fails the n-th call of kind below root with fault (n -1: every one; n 0:
// count only).
inline void arm(const std::string& root, const char* kind, long n, int fault)
{
    if (auto f = (tarvex_fault_arm_fn)dlsym(RTLD_DEFAULT, "tarvex_fault_arm")) {
        f(root.c_str(), kindNamed(kind), n, fault);
    }
}

inline void armRandom(const std::string& root, unsigned long seed, long oneIn, long skip)
{
    if (auto f = (tarvex_fault_arm_random_fn)dlsym(RTLD_DEFAULT, "tarvex_fault_arm_random")) {
        f(root.c_str(), seed, oneIn, skip);
    }
}

inline void disarm()
{
    if (auto f = (tarvex_fault_disarm_fn)dlsym(RTLD_DEFAULT, "tarvex_fault_disarm")) {
        f();
    }
}

inline long calls(const char* kind)
{
    auto f = (tarvex_fault_calls_fn)dlsym(RTLD_DEFAULT, "tarvex_fault_calls");
    return f ? f(kindNamed(kind)) : 0;
}

inline long randomHits()
{
    auto f = (tarvex_fault_random_hits_fn)dlsym(RTLD_DEFAULT, "tarvex_fault_random_hits");
    return f ? f() : 0;
}

} // namespace interposer

#endif
