#ifndef TARVEX_TEST_FONTS_H
#define TARVEX_TEST_FONTS_H

// The fonts the tests draw with. Every test program starts with
// FONTCONFIG_FILE naming the tests' own configuration (tests/fonts/fonts.conf,
// set by tests/environment/TestEnvironment.cpp): fontconfig lists only the fonts that
// scripts/install-deps installs, DejaVu (fonts-dejavu-core) and WenQuanYi
// Micro Hei (fonts-wqy-microhei), so a font name the engine looks up among
// the installed ones ("Arial", "Helvetica") is DejaVu Sans on every machine.

// The folder of DejaVu's files (fonts-dejavu-core).
#define TARVEX_DEJAVU_FOLDER "/usr/share/fonts/truetype/dejavu/"

// What a shell command puts before a program it starts so that the program
// sees the system's own fonts (its fontconfig configuration, as a user's
// client does) instead of the tests': for a test that means to exercise the
// fonts the machine has, which names the fonts it needs and is skipped
// (GTEST_SKIP) where they are absent.
#define TARVEX_SYSTEM_FONTS_COMMAND "env -u FONTCONFIG_FILE "

#endif
