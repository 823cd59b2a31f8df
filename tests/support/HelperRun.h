#ifndef TARVEX_TEST_HELPER_RUN_H
#define TARVEX_TEST_HELPER_RUN_H

// Runs a helper test of this binary (one that skips itself unless a variable
// of its own is set) to its end in a process of its own, and checks that it
// ran: it exited with status 0, passed its one test and printed `marker`.
// Its output, for the caller's own checks ("" when it could not start).

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>
#include <vector>

#include "SelfProcess.h"
#include "TempDir.h"

inline std::string runHelperTest(const std::string& filter, const std::vector<std::string>& variables,
                                 const std::string& marker)
{
    TempDir dir;
    std::string error;
    const int status = runThisTestBinary(filter, variables, "", dir.file("helper.out"), &error);
    if (status == -1) {
        ADD_FAILURE() << error;
        return std::string();
    }
    const std::string out = dir.read("helper.out");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << out;
    EXPECT_NE(std::string::npos, out.find("[  PASSED  ] 1 test.")) << out;
    EXPECT_NE(std::string::npos, out.find(marker)) << out;
    return out;
}

#endif
