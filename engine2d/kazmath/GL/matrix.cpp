/*
 * Keeps three matrix stacks and routes each load, multiply, push and pop to the one that
 * s_currentStack selects. The translate, rotate and scale calls build a temporary matrix and
 * multiply it onto the current top from the right, so the transform given last acts on a vertex
 * first. Most entry points run the lazy setup before touching a stack, while freeing, popping and
 * inspecting leave an unused module alone.
 */
#include "matrix.h"

#include "CCCommon.h"

namespace {

km_mat4_stack s_modelviewStack;
km_mat4_stack s_projectionStack;
km_mat4_stack s_textureStack;
km_mat4_stack* s_currentStack = NULL;
bool s_initialized = false;

void lazyInitialize()
{
    if (s_initialized) {
        return;
    }
    kmMat4 identity;
    kmMat4Identity(&identity);

    km_mat4_stack_initialize(&s_modelviewStack);
    km_mat4_stack_initialize(&s_projectionStack);
    km_mat4_stack_initialize(&s_textureStack);
    // Each stack gets a base matrix at once, because the load and multiply calls write through
    // top, which is NULL on an empty stack.
    km_mat4_stack_push(&s_modelviewStack, &identity);
    km_mat4_stack_push(&s_projectionStack, &identity);
    km_mat4_stack_push(&s_textureStack, &identity);

    s_currentStack = &s_modelviewStack;
    s_initialized = true;
}

km_mat4_stack* stackForMode(kmGLEnum mode)
{
    switch (mode) {
    case KM_GL_MODELVIEW: return &s_modelviewStack;
    case KM_GL_PROJECTION: return &s_projectionStack;
    case KM_GL_TEXTURE: return &s_textureStack;
    default: return NULL;
    }
}

// top = top * m
void multiplyTop(const kmMat4* m)
{
    lazyInitialize();
    // The top is both input and output here; kmMat4Multiply allows that because it builds the
    // product in a local array.
    kmMat4Multiply(s_currentStack->top, s_currentStack->top, m);
}

} // namespace

void kmGLFreeAll(void)
{
    if (!s_initialized) {
        return;
    }
    km_mat4_stack_release(&s_modelviewStack);
    km_mat4_stack_release(&s_projectionStack);
    km_mat4_stack_release(&s_textureStack);
    // Clearing the flag makes the next lazy setup allocate the stacks again and push new
    // identities.
    s_initialized = false;
    s_currentStack = NULL;
}

void kmGLPushMatrix(void)
{
    lazyInitialize();
    // Duplicates the top, so later changes affect the copy and a matching pop brings the old
    // matrix back.
    km_mat4_stack_push(s_currentStack, s_currentStack->top);
}

void kmGLPopMatrix(void)
{
    // Scripts reach this call directly, so an unbalanced pop is refused
    // rather than corrupting the stack.
    if (!s_initialized) {
        engine2d::CCLog("kmGLPopMatrix: cannot pop, the matrix stacks are not set up");
        return;
    }
    // With a count of 1 only the base matrix is left. Keeping it means top stays non-NULL for the
    // other calls.
    if (s_currentStack->item_count <= 1) {
        engine2d::CCLog("kmGLPopMatrix: cannot pop the base matrix of the stack");
        return;
    }
    km_mat4_stack_pop(s_currentStack, NULL);
}

void kmGLMatrixMode(kmGLEnum mode)
{
    lazyInitialize();
    // The lookup goes into a local so that the mode is checked before s_currentStack changes.
    km_mat4_stack* stack = stackForMode(mode);
    CCAssert(stack != NULL, "Invalid matrix mode specified");
    s_currentStack = stack;
}

void kmGLLoadIdentity(void)
{
    lazyInitialize();
    kmMat4Identity(s_currentStack->top);
}

void kmGLLoadMatrix(const kmMat4* pIn)
{
    lazyInitialize();
    if (!pIn) {
        engine2d::CCLog("kmGLLoadMatrix: no matrix given");
        return;
    }
    // kmMat4Assign asserts that its arguments differ, so pIn must not be the current top itself.
    kmMat4Assign(s_currentStack->top, pIn);
}

void kmGLMultMatrix(const kmMat4* pIn)
{
    lazyInitialize();
    if (!pIn) {
        engine2d::CCLog("kmGLMultMatrix: no matrix given");
        return;
    }
    multiplyTop(pIn);
}

void kmGLTranslatef(float x, float y, float z)
{
    kmMat4 translation;
    kmMat4Translation(&translation, x, y, z);
    multiplyTop(&translation);
}

void kmGLRotatef(float angle, float x, float y, float z)
{
    kmVec3 axis;
    kmMat4 rotation;
    kmVec3Fill(&axis, x, y, z);
    kmMat4RotationAxisAngle(&rotation, &axis, kmDegreesToRadians(angle));
    multiplyTop(&rotation);
}

void kmGLScalef(float x, float y, float z)
{
    kmMat4 scaling;
    kmMat4Scaling(&scaling, x, y, z);
    multiplyTop(&scaling);
}

void kmGLGetMatrix(kmGLEnum mode, kmMat4* pOut)
{
    lazyInitialize();
    km_mat4_stack* stack = stackForMode(mode);
    if (!stack || !pOut) {
        return;
    }
    kmMat4Assign(pOut, stack->top);
}

const km_mat4_stack* kmGLGetMatrixStack(kmGLEnum mode)
{
    // Looking at a stack does not set the module up, unlike kmGLGetMatrix.
    return s_initialized ? stackForMode(mode) : NULL;
}
