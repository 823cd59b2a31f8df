// A library with a thread-local block of its own: loaded with dlopen, each
// thread that touches the block gets it from the heap on first use.
__thread char tls_block[32] __attribute__((aligned(16)));

char* touch_tls_block(void);

char* touch_tls_block(void)
{
    tls_block[0] = 1;
    return tls_block;
}
