#ifndef ENGINE2D_POINTER_TABLE_H
#define ENGINE2D_POINTER_TABLE_H

// A hash table from object addresses to small values, kept in one array
// (open addressing, linear probing). Tables that follow many engine objects
// use it instead of node-based maps: an entry made beside each new object
// would be a small allocation between the objects themselves and spread
// them (and the frame's walk over them) across memory.
//
// Pointers to values stay valid only until the next insert or erase.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "CCPlatformMacros.h"

NS_CC_BEGIN

template <typename V>
class CCPointerTable
{
public:
    size_t size() const { return m_count; }

    V* find(const void* key)
    {
        if (!key || m_count == 0) {
            return nullptr;
        }
        for (size_t i = home(key);; i = (i + 1) & m_mask) {
            if (m_slots[i].key == key) {
                return &m_slots[i].value;
            }
            if (!m_slots[i].key) {
                return nullptr;
            }
        }
    }

    // The value of key, value-initialised when it was missing (second: true).
    // A null key is not stored. When the table must grow and memory runs out
    // it throws std::bad_alloc, the table as it was.
    std::pair<V*, bool> insert(const void* key)
    {
        if (!key) {
            return std::pair<V*, bool>(nullptr, false);
        }
        if ((m_count + 1) * 2 > m_slots.size()) {
            grow();
        }
        size_t i = home(key);
        for (; m_slots[i].key; i = (i + 1) & m_mask) {
            if (m_slots[i].key == key) {
                return std::pair<V*, bool>(&m_slots[i].value, false);
            }
        }
        m_slots[i].key = key;
        m_slots[i].value = V();
        ++m_count;
        return std::pair<V*, bool>(&m_slots[i].value, true);
    }

    bool erase(const void* key)
    {
        if (!key || m_count == 0) {
            return false;
        }
        size_t i = home(key);
        while (m_slots[i].key != key) {
            if (!m_slots[i].key) {
                return false;
            }
            i = (i + 1) & m_mask;
        }
        // Entries after the hole that probed past it move back into it.
        for (size_t j = (i + 1) & m_mask; m_slots[j].key; j = (j + 1) & m_mask) {
            const size_t k = home(m_slots[j].key);
            const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
            if (!stays) {
                m_slots[i] = std::move(m_slots[j]);
                i = j;
            }
        }
        m_slots[i].key = nullptr;
        m_slots[i].value = V();
        --m_count;
        return true;
    }

    void clear()
    {
        std::vector<Slot>().swap(m_slots);
        m_count = 0;
        m_mask = 0;
    }

    // Calls f(key, value) for each entry; f may not insert or erase.
    template <typename F>
    void forEach(F f)
    {
        for (Slot& s : m_slots) {
            if (s.key) {
                f(s.key, s.value);
            }
        }
    }

private:
    struct Slot
    {
        const void* key = nullptr;
        V value = V();
    };

    size_t home(const void* key) const { return homeIn(key, m_mask); }

    static size_t homeIn(const void* key, size_t mask)
    {
        uint64_t h = reinterpret_cast<uintptr_t>(key);
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        return static_cast<size_t>(h) & mask;
    }

    // The slots twice as many (16 at first), the entries moved over. The
    // new slots are made before anything moves: when they cannot be had
    // (std::bad_alloc) the table is as it was.
    void grow()
    {
        const size_t n = m_slots.empty() ? 16 : m_slots.size() * 2;
        std::vector<Slot> bigger(n);
        const size_t mask = n - 1;
        for (Slot& s : m_slots) {
            if (s.key) {
                size_t i = homeIn(s.key, mask);
                while (bigger[i].key) {
                    i = (i + 1) & mask;
                }
                bigger[i] = std::move(s);
            }
        }
        m_slots.swap(bigger);
        m_mask = mask;
    }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
    size_t m_mask = 0;
};

NS_CC_END

#endif
