#ifndef KAZMATH_GL_MAT4STACK_H
#define KAZMATH_GL_MAT4STACK_H

#include "mat4.h"

// A growable stack of matrices. top points at the last pushed matrix (NULL
// while the stack is empty). Storage grows by KM_MAT4_STACK_INCREMENT
// whenever a push fills it, and never shrinks.
struct km_mat4_stack
{
    int capacity;
    int item_count;
    kmMat4* top;
    kmMat4* stack;
};

enum
{
    KM_MAT4_STACK_INITIAL_SIZE = 30,
    KM_MAT4_STACK_INCREMENT = 50,
};

void km_mat4_stack_initialize(km_mat4_stack* stack);
// Pushes a copy of item.
void km_mat4_stack_push(km_mat4_stack* stack, const kmMat4* item);
// Asserts that the stack is not empty.
void km_mat4_stack_pop(km_mat4_stack* stack, kmMat4* pOut);
void km_mat4_stack_release(km_mat4_stack* stack);

#endif
