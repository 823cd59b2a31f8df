#!/usr/bin/env python3
"""scripts/lsan-retry and its use in scripts/run-whole-binaries.

The outputs in tests/fixtures/leak-checker/ are a googletest binary built
with AddressSanitizer: a passed test, a leaked allocation, and the two with
LeakSanitizer's tracer crash at the end (after a passed test, and after a
failed one). The ctest runs use a hand-written CTestTestfile.cmake whose
tests print those outputs, so every path runs through the real ctest.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(SOURCE, "scripts", "lsan-retry")
WHOLE = os.path.join(SOURCE, "scripts", "run-whole-binaries")
FIXTURES = os.path.join(SOURCE, "tests", "fixtures", "leak-checker")

sys.dont_write_bytecode = True
_loader_globals = {"__name__": "lsan_retry"}
with open(SCRIPT) as f:
    exec(compile(f.read(), SCRIPT, "exec"), _loader_globals)
classify = _loader_globals["classify"]
LEAK_CHECKER_CRASH = _loader_globals["LEAK_CHECKER_CRASH"]
GL_DRIVER_LEAK = _loader_globals["GL_DRIVER_LEAK"]
FAILED = _loader_globals["FAILED"]


def fixture(name):
    with open(os.path.join(FIXTURES, name)) as f:
        return f.read()


# A test program that prints the outputs of `fixtures` in turn, one per run,
# with the exit status given there (the last one is repeated), and counts its
# runs in `counter`.
def fake_test(folder, name, fixtures):
    script = os.path.join(folder, name)
    lines = ["#!/bin/sh", 'n=$(cat "%s.runs" 2>/dev/null || echo 0)' % script,
             'n=$((n + 1))', 'echo $n > "%s.runs"' % script]
    for i, (fixture_name, status) in enumerate(fixtures):
        cond = "[ $n -ge %d ]" % (i + 1)
        lines.append('if %s; then out="%s"; rc=%d; fi' % (cond, os.path.join(FIXTURES, fixture_name), status))
    lines.append('cat "$out"; exit $rc')
    with open(script, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.chmod(script, 0o755)
    return script


def runs(script):
    with open(script + ".runs") as f:
        return int(f.read())


class ClassifyTest(unittest.TestCase):
    def test_only_the_tracer_crash_after_passed_tests_is_the_leak_checkers_own(self):
        passed = fixture("passed.txt")
        crash = fixture("tracer-crash.txt")
        tail = crash[len(passed):]
        cases = [
            ("the tracer crash after a passed test", crash, LEAK_CHECKER_CRASH),
            ("a passed run that failed without a message", passed, FAILED),
            ("a real leak", fixture("leak.txt"), FAILED),
            ("the tracer crash after a failed test", fixture("tracer-crash-and-failed-test.txt"), FAILED),
            ("the tracer crash beside a leak report", fixture("leak.txt") + tail, FAILED),
            ("the tracer crash beside an undefined-behaviour report",
             passed.replace("[       OK ]", "x.cpp:3:7: runtime error: signed integer overflow\n[       OK ]") + tail,
             FAILED),
            ("the tracer crash in a test that never finished",
             passed.split("[       OK ]")[0] + tail, FAILED),
            ("leaks allocated wholly inside the GL driver", fixture("gl-driver-leak.txt"), GL_DRIVER_LEAK),
            ("a GL driver leak beside a leak of ours",
             fixture("gl-driver-leak.txt").replace("\nSUMMARY", "\n" + fixture("leak.txt").split("detected memory leaks\n")[1]
                                                   .split("SUMMARY")[0] + "SUMMARY"), FAILED),
            ("a leak of ours that passed through the GL driver",
             fixture("gl-driver-leak.txt").replace("swrast_dri.so+0xb5c6a)\n",
                                                   "swrast_dri.so+0xb5c6a)\n    #2 0x55 in Test::TestBody() /src/T.cpp:4\n"),
             FAILED),
            ("a GL driver leak in a failed test",
             fixture("gl-driver-leak.txt").replace("[  PASSED  ] 1 test.", "[  FAILED  ] 1 test."), FAILED),
            ("a fatal error without the tracer's crash",
             passed + "==1==LeakSanitizer has encountered a fatal error.\n", FAILED),
        ]
        for what, output, verdict in cases:
            with self.subTest(what):
                self.assertEqual(verdict, classify(output))


class RetryTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def ctest(self, tests):
        with open(os.path.join(self.dir, "CTestTestfile.cmake"), "w") as f:
            for name, script in tests:
                f.write('add_test(%s "%s")\n' % (name, script))
        p = subprocess.run([SCRIPT, "ctest", self.dir, "--output-on-failure", "-j2"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        return p.returncode, p.stdout

    def test_ctest_runs_a_leak_checker_crash_once_more(self):
        crashy = fake_test(self.dir, "crashy", [("tracer-crash.txt", 1), ("passed.txt", 0)])
        fine = fake_test(self.dir, "fine", [("passed.txt", 0)])
        rc, out = self.ctest([("Crashy", crashy), ("Fine", fine)])
        self.assertEqual(0, rc, out)
        self.assertEqual(2, runs(crashy))
        self.assertEqual(1, runs(fine))
        self.assertIn("running them once more", out)
        self.assertIn("lsan-retry:   Crashy", out)
        self.assertIn("the second run passed", out)

    def test_ctest_runs_a_gl_driver_leak_once_more(self):
        leaky = fake_test(self.dir, "leaky", [("gl-driver-leak.txt", 1), ("passed.txt", 0)])
        rc, out = self.ctest([("Leaky", leaky)])
        self.assertEqual(0, rc, out)
        self.assertEqual(2, runs(leaky))
        self.assertIn("the second run passed", out)

    def test_ctest_fails_a_second_crash_a_leak_and_a_crash_beside_a_failure(self):
        cases = [
            ("a second crash", [("tracer-crash.txt", 1)], None, 2),
            ("a leak", [("leak.txt", 1)], None, 1),
            ("a GL driver leak twice", [("gl-driver-leak.txt", 1)], None, 2),
            ("a crash beside a failed test", [("tracer-crash.txt", 1), ("passed.txt", 0)],
             [("tracer-crash-and-failed-test.txt", 1)], 1),
        ]
        for what, first, second, first_runs in cases:
            with self.subTest(what):
                for entry in os.listdir(self.dir):
                    path = os.path.join(self.dir, entry)
                    shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
                tests = [("First", fake_test(self.dir, "first", first))]
                if second:
                    tests.append(("Second", fake_test(self.dir, "second", second)))
                rc, out = self.ctest(tests)
                self.assertNotEqual(0, rc, out)
                self.assertEqual(first_runs, runs(tests[0][1]), out)

    def test_whole_binary_runs_run_a_leak_checker_crash_once_more(self):
        cases = [
            ("a crash, then a pass", [("tracer-crash.txt", 1), ("passed.txt", 0)], 0, 2),
            ("a crash twice", [("tracer-crash.txt", 1)], 1, 2),
            ("a leak", [("leak.txt", 1)], 1, 1),
            ("a crash after a failed test", [("tracer-crash-and-failed-test.txt", 1)], 1, 1),
        ]
        for what, outputs, status, expected_runs in cases:
            with self.subTest(what):
                build = tempfile.mkdtemp(dir=self.dir)
                os.mkdir(os.path.join(build, "tests"))
                binary = fake_test(os.path.join(build, "tests"), "sample_tests", outputs)
                p = subprocess.run([WHOLE, build], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   universal_newlines=True)
                self.assertEqual(status, p.returncode, p.stdout)
                self.assertEqual(expected_runs, runs(binary), p.stdout)


if __name__ == "__main__":
    unittest.main()
