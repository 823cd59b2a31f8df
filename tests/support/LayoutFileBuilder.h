#ifndef TARVEX_TEST_LAYOUT_FILE_BUILDER_H
#define TARVEX_TEST_LAYOUT_FILE_BUILDER_H

// Builds layout files (ccbi) field by field, so that a test states each
// file, and each corrupt or truncated variant, in a line or two.
//
//   LayoutFileBuilder b;
//   b.sequences(0).autoPlay(-1);
//   b.node("CCNode").props(1).position("position", 10, 20, 0).children(0);
//   std::string bytes = b.bytes();
//
// Strings given to str() (and to the helpers that take names) go into the
// string cache in order of first use; the header, the cache and the body are
// joined by bytes(). Integers use the format's gamma code and end on a byte
// boundary; floats are stored in the shortest form that holds them.

#include <cstdint>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

class LayoutFileBuilder
{
public:
    // ---- raw primitives of the body
    LayoutFileBuilder& bit(bool b)
    {
        if (m_bit == 0) {
            m_body.push_back(0);
        }
        if (b) {
            m_body.back() |= (uint8_t)(1u << m_bit);
        }
        m_bit = (m_bit + 1) % 8;
        return *this;
    }
    LayoutFileBuilder& uint(uint64_t v) { return gamma(v + 1); }
    LayoutFileBuilder& sint(int64_t v) { return gamma(v > 0 ? (uint64_t)v * 2 + 1 : (uint64_t)(-v) * 2 + (v == 0 ? 1 : 0)); }
    LayoutFileBuilder& byte(uint8_t b)
    {
        align();
        m_body.push_back(b);
        return *this;
    }
    LayoutFileBuilder& boolean(bool b) { return byte(b ? 1 : 0); }
    LayoutFileBuilder& flt(float f)
    {
        if (f == 0.0f && !std::signbit(f)) return byte(0);
        if (f == 1.0f) return byte(1);
        if (f == -1.0f) return byte(2);
        if (f == 0.5f) return byte(3);
        if (f == (float)(int)f && f > -1e6f && f < 1e6f) return byte(4).sint((int)f);
        return fullFloat(f);
    }
    LayoutFileBuilder& fullFloat(float f, uint8_t type = 5)
    {
        byte(type);
        uint32_t u;
        memcpy(&u, &f, 4);
        for (int i = 0; i < 4; ++i) m_body.push_back((uint8_t)(u >> (8 * i)));
        return *this;
    }
    // A cached string: its index in the cache.
    LayoutFileBuilder& str(const std::string& s) { return uint(index(s)); }
    // A cache entry that no body field needs to name (used to pad the cache).
    size_t index(const std::string& s)
    {
        std::map<std::string, size_t>::iterator it = m_index.find(s);
        if (it != m_index.end()) return it->second;
        m_cache.push_back(s);
        m_index[s] = m_cache.size() - 1;
        return m_cache.size() - 1;
    }

    // ---- sections
    LayoutFileBuilder& sequences(int count) { return uint(count); }
    LayoutFileBuilder& sequence(float duration, const std::string& name, int id, int chained = -1)
    {
        return flt(duration).str(name).uint(id).sint(chained);
    }
    LayoutFileBuilder& autoPlay(int id) { return sint(id); }

    // A node record's head: class, assignment (with its name when not 0)
    // and the animated sequence count.
    LayoutFileBuilder& node(const std::string& cls, int assign = 0, const std::string& member = "", int seqs = 0)
    {
        str(cls).uint(assign);
        if (assign != 0) str(member);
        return uint(seqs);
    }
    // Inside an animated sequence of a node record.
    LayoutFileBuilder& animSeq(int id, int props) { return uint(id).uint(props); }
    LayoutFileBuilder& animProp(const std::string& name, int type, int keyframes)
    {
        return str(name).uint(type).uint(keyframes);
    }
    // A keyframe's time and easing (the option only where the format has it).
    LayoutFileBuilder& keyframe(float time, int easing = 0, float opt = 0)
    {
        flt(time).uint(easing);
        if (easing >= 2 && easing <= 7) flt(opt);
        return *this;
    }
    LayoutFileBuilder& props(int regular, int extra = 0) { return uint(regular).uint(extra); }
    LayoutFileBuilder& prop(int type, const std::string& name, uint8_t platform = 0)
    {
        return uint(type).str(name).byte(platform);
    }
    LayoutFileBuilder& children(int n) { return uint(n); }

    // Common properties.
    LayoutFileBuilder& position(const std::string& name, float x, float y, int type, uint8_t platform = 0)
    {
        return prop(0, name, platform).flt(x).flt(y).uint(type);
    }
    LayoutFileBuilder& size(const std::string& name, float w, float h, int type)
    {
        return prop(1, name).flt(w).flt(h).uint(type);
    }
    LayoutFileBuilder& point(const std::string& name, float x, float y) { return prop(2, name).flt(x).flt(y); }
    LayoutFileBuilder& scaleLock(const std::string& name, float x, float y, int type, uint8_t platform = 0)
    {
        return prop(4, name, platform).flt(x).flt(y).uint(type);
    }
    LayoutFileBuilder& degrees(const std::string& name, float d) { return prop(5, name).flt(d); }
    LayoutFileBuilder& integer(const std::string& name, int v, int type = 6) { return prop(type, name).sint(v); }
    LayoutFileBuilder& floatProp(const std::string& name, float v) { return prop(7, name).flt(v); }
    LayoutFileBuilder& floatVar(const std::string& name, float v, float var) { return prop(8, name).flt(v).flt(var); }
    LayoutFileBuilder& check(const std::string& name, bool v, uint8_t platform = 0)
    {
        return prop(9, name, platform).boolean(v);
    }
    LayoutFileBuilder& spriteFrame(const std::string& name, const std::string& sheet, const std::string& frame)
    {
        return prop(10, name).str(sheet).str(frame);
    }
    LayoutFileBuilder& byteProp(const std::string& name, uint8_t v) { return prop(12, name).byte(v); }
    LayoutFileBuilder& color3(const std::string& name, uint8_t r, uint8_t g, uint8_t b)
    {
        return prop(13, name).byte(r).byte(g).byte(b);
    }
    LayoutFileBuilder& text(const std::string& name, const std::string& s, int type = 18) { return prop(type, name).str(s); }
    LayoutFileBuilder& block(const std::string& name, const std::string& selector, int target)
    {
        return prop(21, name).str(selector).uint(target);
    }
    LayoutFileBuilder& ccbFile(const std::string& name, const std::string& file) { return prop(23, name).str(file); }
    LayoutFileBuilder& floatScale(const std::string& name, float v, int type) { return prop(26, name).flt(v).uint(type); }

    // The whole file: magic, version, string cache, body.
    std::string bytes(int version = 3, const std::string& magic = "ibcc") const
    {
        LayoutFileBuilder head;
        head.uint(version).uint(m_cache.size());
        std::string out = magic;
        out.append(head.m_body.begin(), head.m_body.end());
        for (size_t i = 0; i < m_cache.size(); ++i) {
            out.push_back((char)(m_cache[i].size() >> 8));
            out.push_back((char)(m_cache[i].size() & 0xff));
            out += m_cache[i];
        }
        out.append(m_body.begin(), m_body.end());
        return out;
    }
    const std::vector<uint8_t>& body() const { return m_body; }

private:
    LayoutFileBuilder& gamma(uint64_t v)
    {
        int n = 0;
        while ((v >> (n + 1)) != 0) ++n;
        for (int i = 0; i < n; ++i) bit(false);
        bit(true);
        for (int i = n - 1; i >= 0; --i) bit(((v >> i) & 1) != 0);
        align();
        return *this;
    }
    void align() { m_bit = 0; }

    std::vector<uint8_t> m_body;
    int m_bit = 0;
    std::vector<std::string> m_cache;
    std::map<std::string, size_t> m_index;
};

#endif
