// Stand-in for the platform alert until the application layer provides it:
// the alert is only logged. The application's definition replaces this one.

#include "CCCommon.h"

NS_CC_BEGIN

void CCMessageBox(const char* pszMsg, const char* pszTitle);

__attribute__((weak)) void CCMessageBox(const char* pszMsg, const char* pszTitle)
{
    CCLog("Alert: %s: %s", pszTitle ? pszTitle : "", pszMsg ? pszMsg : "");
}

NS_CC_END
