#ifndef ENGINE2D_PLATFORM_MACROS_H
#define ENGINE2D_PLATFORM_MACROS_H

// Project-wide macros: namespaces, safe release helpers, property synthesis
// and the assertion that stops the program on a broken precondition.

#include <cstddef>

#define NS_CC_BEGIN namespace engine2d {
#define NS_CC_END }
#define USING_NS_CC using namespace engine2d
#define NS_CC_EXT_BEGIN namespace engine2d { namespace extension {
#define NS_CC_EXT_END } }
#define USING_NS_CC_EXT using namespace engine2d::extension

#define CC_DLL

namespace engine2d {
// Prints "Assertion failed" with function, file, line, condition and message
// to the standard error, then aborts. Never returns.
[[noreturn]] void ccAssertFailed(const char* condition, const char* message,
                                 const char* function, const char* file, int line);
}

// The condition is macro-expanded before it is turned into text (NULL prints
// as the compiler's own null spelling), so the printed condition reads exactly
// as the compiled expression.
#define CC_ASSERT_TEXT_(cond, msg)                                                     \
    do {                                                                               \
        if (!(cond)) {                                                                 \
            ::engine2d::ccAssertFailed(#cond, (msg), __func__, __FILE__, __LINE__);    \
        }                                                                              \
    } while (0)
#define CCAssert(cond, msg) CC_ASSERT_TEXT_(cond, msg)
#define CC_ASSERT(cond) CC_ASSERT_TEXT_(cond, "")

#define CC_UNUSED_PARAM(unusedparam) (void)(unusedparam)
#define CC_BREAK_IF(cond) if (cond) break

#define CC_SAFE_DELETE(p)       do { delete (p); (p) = NULL; } while (0)
#define CC_SAFE_DELETE_ARRAY(p) do { delete[] (p); (p) = NULL; } while (0)
#define CC_SAFE_FREE(p)         do { if (p) { free(p); (p) = NULL; } } while (0)
#define CC_SAFE_RELEASE(p)      do { if (p) { (p)->release(); } } while (0)
#define CC_SAFE_RELEASE_NULL(p) do { if (p) { (p)->release(); (p) = NULL; } } while (0)
#define CC_SAFE_RETAIN(p)       do { if (p) { (p)->retain(); } } while (0)

// Getter/setter generators used by engine classes.
#define CC_PROPERTY_READONLY(varType, varName, funName) \
protected: varType varName; \
public: virtual varType get##funName(void);

#define CC_PROPERTY_READONLY_PASS_BY_REF(varType, varName, funName) \
protected: varType varName; \
public: virtual const varType& get##funName(void);

#define CC_PROPERTY(varType, varName, funName) \
protected: varType varName; \
public: virtual varType get##funName(void); \
public: virtual void set##funName(varType var);

#define CC_PROPERTY_PASS_BY_REF(varType, varName, funName) \
protected: varType varName; \
public: virtual const varType& get##funName(void); \
public: virtual void set##funName(const varType& var);

#define CC_SYNTHESIZE_READONLY(varType, varName, funName) \
protected: varType varName; \
public: virtual varType get##funName(void) const { return varName; }

#define CC_SYNTHESIZE_READONLY_PASS_BY_REF(varType, varName, funName) \
protected: varType varName; \
public: virtual const varType& get##funName(void) const { return varName; }

#define CC_SYNTHESIZE(varType, varName, funName) \
protected: varType varName; \
public: virtual varType get##funName(void) const { return varName; } \
public: virtual void set##funName(varType var) { varName = var; }

#define CC_SYNTHESIZE_PASS_BY_REF(varType, varName, funName) \
protected: varType varName; \
public: virtual const varType& get##funName(void) const { return varName; } \
public: virtual void set##funName(const varType& var) { varName = var; }

#define CC_SYNTHESIZE_RETAIN(varType, varName, funName) \
private: varType varName; \
public: virtual varType get##funName(void) const { return varName; } \
public: virtual void set##funName(varType var) \
{ \
    if (varName != var) \
    { \
        varType old##funName = varName; \
        CC_SAFE_RETAIN(var); \
        varName = var; \
        CC_SAFE_RELEASE(old##funName); \
    } \
}

// static create() for classes with a plain init().
#define CREATE_FUNC(__TYPE__) \
static __TYPE__* create() \
{ \
    __TYPE__* pRet = new __TYPE__(); \
    if (pRet && pRet->init()) \
    { \
        pRet->autorelease(); \
        return pRet; \
    } \
    delete pRet; \
    return NULL; \
}

#endif
