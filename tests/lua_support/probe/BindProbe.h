/*
 * Gives scripts small native targets whose results reveal how arguments were converted. Most
 * methods echo or combine their arguments, while handlers and children are stored for later
 * inspection. Static counters record destructions, so a test can tell when a native object was
 * really freed.
 */
#ifndef TARVEX_TEST_BIND_PROBE_H
#define TARVEX_TEST_BIND_PROBE_H

// Test-only classes bound through the same generator as the engine, one
// operation per binding convention, each answering what it received.

#include <cstdint>
#include <string>

#include "CCObject.h"

struct ProbeRecord
{
    float x;
    unsigned char b;
    ProbeRecord() : x(0), b(0) {}
    explicit ProbeRecord(float fx) : x(fx), b(0) {}
    static int s_destroyed;
    // Copies and temporaries count as well, since each one runs this destructor.
    ~ProbeRecord() { ++s_destroyed; }
};

class BindProbe : public engine2d::CCObject
{
public:
    BindProbe() : m_nValue(0), m_nHandler(0), m_pChild(NULL) { mat[0] = mat[1] = mat[2] = mat[3] = 0; }
    ~BindProbe() override;
    static BindProbe* create();
    static int s_destroyed;

    int takeInt(int v) { return v; }
    unsigned takeUnsigned(unsigned v) { return v; }
    unsigned char takeByte(unsigned char v) { return v; }
    short takeShort(short v) { return v; }
    float takeFloat(float v) { return v; }
    double takeDouble(double v) { return v; }
    int64_t takeInt64(int64_t v) { return v; }
    bool takeBool(bool v) { return v; }
    const char* takeString(const char* s) { return s ? s : "(null)"; }
    std::string takeCppString(const std::string& s) { return "[" + s + "]"; }
    // Keeps both arguments visible in one number: a = 3, b = 7 gives 307.
    int optional(int a, int b) { return a * 100 + b; }
    bool optionalBool(bool b) { return b; }
    BindProbe* passObject(BindProbe* p) { return p; }
    float takeRecord(const ProbeRecord& r) const { return r.x; }
    // The result is the number of parameters, which shows the overload that was picked.
    int over(int) { return 1; }
    int over(int, int) { return 2; }
    int over(int, int, int) { return 3; }
    void keepHandler(int id) { m_nHandler = id; }
    // Changes both values in place: 1.5 and 4 become 3 and 5.
    bool twice(float* a, int* b) { *a *= 2; *b += 1; return true; }
    BindProbe* getChild() { return m_pChild; }
    void setChild(BindProbe* c);

    ProbeRecord m_record;
    int m_nValue;
    int m_nHandler;
    std::string m_sName;
    float mat[4];

private:
    BindProbe* m_pChild;
};

struct kmMat4;
// A matrix that lives for the whole run.
kmMat4* probeMatrixStorage();

// Adds nothing to its base, so it differs only by type.
class BindProbeChild : public BindProbe
{
};

#endif
