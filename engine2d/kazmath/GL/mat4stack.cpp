/*
 * Backs the matrix stacks with one malloc'd array that push writes into and, when it fills, swaps
 * for a larger copy. The count picks the slot and top is worked out from it, so a pointer to top
 * taken before a push may dangle after it. Initialize must run first, and again after a release.
 */
#include "mat4stack.h"

#include <cstdlib>
#include <cstring>

#include "CCPlatformMacros.h"

void km_mat4_stack_initialize(km_mat4_stack* stack)
{
    stack->stack = (kmMat4*)malloc(sizeof(kmMat4) * KM_MAT4_STACK_INITIAL_SIZE);
    CCAssert(stack->stack != NULL, "Out of memory for the matrix stack");
    stack->capacity = KM_MAT4_STACK_INITIAL_SIZE;
    stack->top = NULL;
    stack->item_count = 0;
}

void km_mat4_stack_push(km_mat4_stack* stack, const kmMat4* item)
{
    // item may point into the storage (pushing the current top), so copy
    // before any growth frees the old storage.
    stack->top = &stack->stack[stack->item_count];
    memmove(stack->top, item, sizeof(kmMat4));
    stack->item_count++;

    // Growing right after the write keeps one slot free for the next push, which stores before it
    // looks at the capacity. The 30th push fills the first 30 slots, so the storage becomes 80
    // matrices.
    if (stack->item_count >= stack->capacity) {
        int newCapacity = stack->capacity + KM_MAT4_STACK_INCREMENT;
        kmMat4* grown = (kmMat4*)malloc(sizeof(kmMat4) * newCapacity);
        CCAssert(grown != NULL, "Out of memory for the matrix stack");
        memcpy(grown, stack->stack, sizeof(kmMat4) * stack->capacity);
        free(stack->stack);
        stack->stack = grown;
        stack->capacity = newCapacity;
        stack->top = &stack->stack[stack->item_count - 1];
    }
}

void km_mat4_stack_pop(km_mat4_stack* stack, kmMat4* pOut)
{
    CC_UNUSED_PARAM(pOut);
    CCAssert(stack->item_count > 0, "Cannot pop an empty stack");
    stack->item_count--;
    // The popped matrix stays in its slot until the next push overwrites it.
    stack->top = stack->item_count > 0 ? &stack->stack[stack->item_count - 1] : NULL;
}

void km_mat4_stack_release(km_mat4_stack* stack)
{
    free(stack->stack);
    stack->top = NULL;
    stack->item_count = 0;
    stack->capacity = 0;
    stack->stack = NULL;
}
