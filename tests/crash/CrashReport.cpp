// A test process that dies of a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE)
// first writes which test ran, which thread faulted and where, and the
// faulting thread's stack as library + offset (with the symbol when the
// library exports one), so that a crash seen once on another machine can be
// looked up against the same build. The signal is then raised again with its
// default action, so the test still ends as a crash.
//
// Sanitizer builds have their own, better report: nothing is installed there.

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

void say(const char* text)
{
    size_t left = strlen(text);
    while (left > 0) {
        ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0) {
            return;
        }
        text += n;
        left -= (size_t)n;
    }
}

// One frame: library + offset [address] symbol.
void sayFrame(int i, void* frame)
{
    char line[1024];
    Dl_info where;
    memset(&where, 0, sizeof where);
    if (dladdr(frame, &where) && where.dli_fname) {
        const char* lib = strrchr(where.dli_fname, '/');
        lib = lib ? lib + 1 : where.dli_fname;
        unsigned long offset = (unsigned long)((char*)frame - (char*)where.dli_fbase);
        char* demangled = nullptr;
        const char* name = where.dli_sname;
        if (name) {
            int status = 0;
            demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
            if (status == 0 && demangled) {
                name = demangled;
            }
        }
        snprintf(line, sizeof line, "  #%-2d %s+0x%lx [%p] %s\n", i, lib, offset, frame, name ? name : "");
        free(demangled);
    } else {
        snprintf(line, sizeof line, "  #%-2d %p\n", i, frame);
    }
    say(line);
}

void onFault(int sig, siginfo_t* info, void* context)
{
    // Any fault from here on (the report itself may fault on a damaged heap)
    // ends the process the default way.
    for (int s : kSignals) {
        signal(s, SIG_DFL);
    }
    char line[1024];
    const testing::TestInfo* test = testing::UnitTest::GetInstance()
                                        ? testing::UnitTest::GetInstance()->current_test_info()
                                        : nullptr;
    snprintf(line, sizeof line, "\n*** %s at address %p in thread %ld (process %ld), during %s%s%s\n",
             strsignal(sig), info ? info->si_addr : nullptr, (long)syscall(SYS_gettid), (long)getpid(),
             test ? test->test_suite_name() : "no test", test ? "." : "", test ? test->name() : "");
    say(line);
#if defined(__x86_64__)
    // A call through a null or stray function pointer faults at an address
    // no stack walk starts from: its caller is the return address the call
    // left on the top of the stack.
    if (context) {
        const mcontext_t& m = static_cast<ucontext_t*>(context)->uc_mcontext;
        void* pc = (void*)m.gregs[REG_RIP];
        Dl_info at;
        memset(&at, 0, sizeof at);
        if (!dladdr(pc, &at) || !at.dli_fname) {
            say("  the faulting instruction is outside every loaded library; the caller:\n");
            sayFrame(-1, *(void**)m.gregs[REG_RSP]);
        }
    }
#endif
    void* frames[64];
    int count = backtrace(frames, 64);
    for (int i = 0; i < count; ++i) {
        sayFrame(i, frames[i]);
    }
    say("*** end of the fault report\n");
    raise(sig);
}

struct Installer
{
    Installer()
    {
        // Loads libgcc's unwinder now, not inside the handler.
        void* warm[2];
        backtrace(warm, 2);
        static char altStack[64 * 1024];
        stack_t ss;
        memset(&ss, 0, sizeof ss);
        ss.ss_sp = altStack;
        ss.ss_size = sizeof altStack;
        sigaltstack(&ss, nullptr);
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = onFault;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        for (int s : kSignals) {
            sigaction(s, &sa, nullptr);
        }
    }
};

const Installer s_installer;

} // namespace

#endif
