// The matrix product runs once per visited node per frame; the stack calls
// wrap every node's transform.

#include <benchmark/benchmark.h>

#include "kazmath.h"
#include "matrix.h"

static void BM_Mat4Multiply(benchmark::State& state)
{
    kmMat4 a, b, out;
    kmVec3 axis = {0.3f, 0.4f, 0.5f};
    kmMat4RotationAxisAngle(&a, &axis, 0.7f);
    kmMat4Translation(&b, 1, 2, 3);
    for (auto _ : state) {
        kmMat4Multiply(&out, &a, &b);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Mat4Multiply);

// One node's visit: push, translate, rotate, scale, pop.
static void BM_NodeTransformOnStack(benchmark::State& state)
{
    kmGLMatrixMode(KM_GL_MODELVIEW);
    for (auto _ : state) {
        kmGLPushMatrix();
        kmGLTranslatef(10, 20, 0);
        kmGLRotatef(30, 0, 0, 1);
        kmGLScalef(2, 2, 1);
        kmGLPopMatrix();
    }
}
BENCHMARK(BM_NodeTransformOnStack);

BENCHMARK_MAIN();
