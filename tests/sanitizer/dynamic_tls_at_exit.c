// Exits with a thread alive whose dynamic TLS block (from the library named
// by argv[1], loaded with dlopen) starts 16 bytes past a page boundary, the
// layout that made LeakSanitizer's tracer scan a made-up range and crash as
// the process ended. Run under the project's sanitizer settings, the leak
// check at exit must finish and find nothing.
//
// Each attempt is a new thread that allocates blocks of the library block's
// size until the next one would start 16 bytes into a page, then touches the
// library's block. A thread whose block landed there stays alive (blocked)
// until the process exits.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

enum { kAttempts = 64, kPadsPerAttempt = 4096 };

static char* (*touch)(void);
// The padding stays reachable: nothing here is a leak.
static void* pads[kAttempts][kPadsPerAttempt];
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t never = PTHREAD_COND_INITIALIZER;

struct Attempt
{
    int index;
    int placed;
};

static void* attempt(void* arg)
{
    struct Attempt* a = (struct Attempt*)arg;
    for (int i = 0; i < kPadsPerAttempt; ++i) {
        char* p = (char*)malloc(32);
        pads[a->index][i] = p;
        // Blocks of one size follow one another 48 bytes apart.
        if ((((uintptr_t)p + 48) & 0xfff) == 16) {
            break;
        }
    }
    char* block = touch();
    if (((uintptr_t)block & 0xfff) != 16) {
        return NULL;
    }
    pthread_mutex_lock(&lock);
    a->placed = 1;
    for (;;) {
        pthread_cond_wait(&never, &lock);
    }
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    if (!library) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    touch = (char* (*)(void))dlsym(library, "touch_tls_block");
    if (!touch) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    static struct Attempt attempts[kAttempts];
    for (int i = 0; i < kAttempts; ++i) {
        attempts[i].index = i;
        pthread_t thread;
        if (pthread_create(&thread, NULL, attempt, &attempts[i]) != 0) {
            return 2;
        }
        // The thread either ends (its block landed elsewhere) or blocks for
        // good with the mark set under the lock.
        for (;;) {
            if (pthread_tryjoin_np(thread, NULL) == 0) {
                break;
            }
            pthread_mutex_lock(&lock);
            int placed = attempts[i].placed;
            pthread_mutex_unlock(&lock);
            if (placed) {
                printf("a dynamic TLS block starts 16 bytes into a page (attempt %d)\n", i + 1);
                return 0;
            }
            sched_yield();
        }
    }
    printf("no dynamic TLS block landed 16 bytes into a page\n");
    return 3;
}
