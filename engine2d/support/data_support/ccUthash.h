#ifndef ENGINE2D_CC_UTHASH_H
#define ENGINE2D_CC_UTHASH_H

// uthash as the engine uses it: in its non-fatal mode, where an add whose
// table cannot be made or grown for want of memory is taken back (the table
// stays as it was) instead of ending the process with exit(-1). Include this
// header, never <uthash.h> directly: the mode must be the same wherever the
// tables are changed.

#ifndef HASH_NONFATAL_OOM
#define HASH_NONFATAL_OOM 1
#endif

#include <uthash.h>

#include <new>

#if !HASH_NONFATAL_OOM
#error "uthash.h was included before ccUthash.h, without its non-fatal mode"
#endif

// After a HASH_ADD of element: throws std::bad_alloc when the table could
// not take it (it is then in no table, and the table is as it was); the
// caller lets go of what it made for the element first, in undo.
template <typename Element, typename Undo>
inline void ccHashAdded(Element* element, Undo undo)
{
    if (element->hh.tbl == NULL) {
        undo();
        throw std::bad_alloc();
    }
}

#endif
