#ifndef TARVEX_TEST_FAULT_CASE_RUN_H
#define TARVEX_TEST_FAULT_CASE_RUN_H

// One case of a table of injected faults: a helper test of this binary runs
// it in a process of its own (the fault interposer preloaded, see
// InterposerControl.h) and prints "RESULT <words>"; the case holds when
// those words are the expected ones, its output holds the line it must give
// and not the one it must not ("" for none).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "HelperRun.h"

// The descriptors this process holds (a helper counts them before and after
// the failures of a case: a failure path that keeps one shows).
inline size_t descriptorCount()
{
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator();
         ++it) {
        ++n;
    }
    return n;
}

struct FaultCase
{
    const char* name;
    const char* result; // the helper's RESULT words
    const char* line;   // a line the output must hold ("" none)
    const char* absent; // a line it must not hold ("" none)
};

inline void expectFaultCase(const std::string& helper, const std::vector<std::string>& variables, const FaultCase& c)
{
    const std::string out = runHelperTest(helper, variables, "RESULT ");
    const size_t at = out.find("RESULT ");
    ASSERT_NE(std::string::npos, at) << c.name << "\n" << out;
    EXPECT_EQ(c.result, out.substr(at + 7, out.find('\n', at) - at - 7)) << c.name << "\n" << out;
    if (*c.line) {
        EXPECT_NE(std::string::npos, out.find(c.line)) << c.name << "\n" << out;
    }
    if (*c.absent) {
        EXPECT_EQ(std::string::npos, out.find(c.absent)) << c.name << "\n" << out;
    }
}

#endif
