#ifndef KAZMATH_H
#define KAZMATH_H

#include "utility.h"
#include "vec3.h"
#include "mat4.h"

#endif
