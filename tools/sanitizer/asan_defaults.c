// The AddressSanitizer defaults of every program this project builds with
// AddressSanitizer (the client, the tests, the benchmarks, the fuzz targets).
// ASAN_OPTIONS still sets any flag it names.
//
// intercept_tls_get_addr=0: the runtime's tracking of dynamic TLS (the
// thread-local blocks of libraries loaded with dlopen, such as the GL driver)
// guesses a block's bounds from the 16 bytes before it whenever the block
// starts 16 bytes past a page boundary, a layout of glibc 2.19. With glibc
// 2.36 those bytes are the allocator's own chunk header, so the leak checker
// scans a made-up range at exit and its tracer dies with "Tracer caught signal
// 11". Where the block lands depends on every allocation before it (the
// length of TMPDIR and of the paths below it, the machine's thread count), so
// the crash came and went between machines and folders. Without the tracking,
// the blocks are scanned as the heap blocks they are, reached from each
// thread's TLS vector: nothing they point to is reported, and no made-up range
// is scanned.
const char* __asan_default_options(void);

const char* __asan_default_options(void)
{
    return "intercept_tls_get_addr=0";
}
