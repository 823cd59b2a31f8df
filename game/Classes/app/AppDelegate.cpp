#include "AppDelegate.h"

#include <cstdlib>
#include <ctime>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include "ByteOrder.h"
#include "CCCommon.h"
#include "CCDirector.h"
#include "CCEGLView.h"
#include "CCFileUtils.h"
#include "CCLuaEngine.h"
#include "CDAudioPlayer.h"
#include "CFileSystem.h"
#include "CHttpTransfer.h"
#include "CNetSystem.h"
#include "CTermination.h"
#include "CUpdateArchive.h"
#include "LuaCxxGuard.h"
#include "SimpleAudioEngine.h"

using namespace engine2d;

namespace {

const char kScriptFolder[] = "sdata";
// Tries of the start-up repair when the update journals cannot be read, and
// the pause after the first (growing by as much each time).
const int kJournalReadAttempts = 3;
const long kJournalRetryPauseMs = 200;
const char kMainScript[] = "sdata/main.lua";

AppDelegate::ScriptExitObserver s_scriptExitObserver = NULL;
// From the last stage of the end (the threads stopped, the Lua state
// closing): the director is gone, and os.exit in a finalizer does nothing.
bool s_bExiting = false;

// os.exit as the scripts see it: the status as each interpreter's own
// os.exit reads it (LuaJIT also takes true and false; Lua 5.1 only a number,
// "bad argument #1 to 'exit'" otherwise), then the game's own end.
int scriptExit(lua_State* L)
{
    int status = EXIT_SUCCESS;
#ifdef LUAJIT_VERSION
    if (lua_isboolean(L, 1)) {
        status = lua_toboolean(L, 1) ? EXIT_SUCCESS : EXIT_FAILURE;
    } else
#endif
    {
        status = luaL_optint(L, 1, EXIT_SUCCESS);
    }
    AppDelegate::endFromScript(status);
    return 0;
}

void installScriptExit(lua_State* L, void*)
{
    lua_getglobal(L, "os");
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, lua_cxx::guarded<scriptExit>);
        lua_setfield(L, -2, "exit");
    }
    lua_pop(L, 1);
}

} // namespace

AppDelegate::AppDelegate()
    : m_bScriptsStarted(false)
    , m_bMainScriptFailed(false)
    , m_bUnreadJournals(false)
{
    InitEndian();
    CCFileUtils* fileUtils = CCFileUtils::sharedFileUtils();
    fileUtils->setFileSystemInterface(CFileSystem::getInstance());
}

AppDelegate::~AppDelegate()
{
    // main() may return (a failed start-up, a screenshot that cannot be
    // written) with transfers running: they end before the exit handlers.
    CTermination::watchScripts(NULL);
    CNetSystem::shutdown();
    audio::SimpleAudioEngine::end();
    CCScriptEngineManager::purgeSharedManager();
    CTermination::stop();
    // The hook outlives this object, but the file utilities should not keep
    // calling into a game whose application is gone.
    CCFileUtils::sharedFileUtils()->setFileSystemInterface(NULL);
}

std::string AppDelegate::searchPathEntry(const std::string& mainScriptPath)
{
    const std::string tail = std::string(kScriptFolder) + "/main.lua";
    if (mainScriptPath.size() < tail.size() ||
        mainScriptPath.compare(mainScriptPath.size() - tail.size(), tail.size(), tail) != 0) {
        return std::string();
    }
    // The text up to the last "/", shortened by the folder name: the folder
    // that holds "sdata", with its trailing "/".
    const size_t slash = mainScriptPath.rfind('/');
    const std::string folder = mainScriptPath.substr(0, slash - (sizeof(kScriptFolder) - 1));
    return folder + "/?.lua";
}

bool AppDelegate::applicationDidFinishLaunching()
{
    CHttpTransfer::setDNSServers(CCApplication::getDNSServers());
    CNetSystem::setGameOver(false);
    // An update that a killed process left half-way is put back whole (or
    // completed) before any script is read. Journals that cannot be read
    // (an I/O error, no descriptor left) are tried again a few times; the
    // scripts never run over what they may describe.
    const std::string writable = CCFileUtils::sharedFileUtils()->getWriteablePath();
    for (int attempt = 0;; ++attempt) {
        if (CUpdateArchive::repairJournals(writable) != CUpdateArchive::kRepairUnreadable) {
            break;
        }
        if (attempt + 1 >= kJournalReadAttempts || CTermination::signalReceived()) {
            m_bUnreadJournals = true;
            return false;
        }
        const struct timespec pause = {0, kJournalRetryPauseMs * (attempt + 1) * 1000L * 1000L};
        nanosleep(&pause, NULL);
    }

    CCDirector* director = CCDirector::sharedDirector();
    CCEGLView* view = CCEGLView::sharedOpenGLView();
    director->setOpenGLView(view);
    view->setDesignResolutionSize(800, 480, kResolutionShowAll);
    director->setDisplayStats(false);
    director->setAnimationInterval(1.0 / 60);

    CCLuaEngine* engine = CCLuaEngine::defaultEngine();
    CCScriptEngineManager::sharedManager()->setScriptEngine(engine);
    // A script's os.exit ends the game as the window's close does (a few
    // entries made: fails only for want of memory, in the log then).
    s_bExiting = false;
    engine->runProtected(installScriptExit, NULL);
    // A termination signal interrupts a script that holds the main thread.
    CTermination::watchScripts(engine->getLuaState());

    const std::string mainPath = CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(kMainScript);
    const std::string entry = mainPath.empty() || mainPath[0] != '/' ? std::string() : searchPathEntry(mainPath);
    if (entry.empty()) {
        // Without the script the search path would point at the root of the
        // file system and the client would show an empty screen.
        CCLog("AppDelegate: no \"%s\" below the resource root \"%s\"", kMainScript,
              CCFileUtils::getResourceRoot().c_str());
        return false;
    }
    engine->addSearchPath(entry.c_str());
    m_bScriptsStarted = true;
    // A script error is logged with its traceback (and reaches
    // "__G__TRACKBACK__"); the client decides whether to go on.
    m_bMainScriptFailed = engine->executeScriptFile(mainPath.c_str()) != 0;
    return true;
}

void AppDelegate::applicationDidEnterBackground()
{
    CCDirector::sharedDirector()->stopAnimation();
    audio::SimpleAudioEngine* audioEngine = audio::SimpleAudioEngine::sharedEngine();
    audioEngine->pauseBackgroundMusic();
    audioEngine->pauseAllEffects();
    callScriptGlobal("__G__APPLICATION_DID_ENTER_BACKGROUP");
}

void AppDelegate::applicationWillEnterForeground()
{
    CCDirector::sharedDirector()->startAnimation();
    audio::SimpleAudioEngine* audioEngine = audio::SimpleAudioEngine::sharedEngine();
    audioEngine->resumeBackgroundMusic();
    audioEngine->resumeAllEffects();
}

bool AppDelegate::applicationMainLoop()
{
    CNetSystem::pump();
    audio::CDAudioPlayer::deliverFinishedNotices();
    return true;
}

void AppDelegate::applicationWillGameOver()
{
    CTermination::exitHandlersStarting();
    // Before the scripts hear of it: no network event may follow their
    // game-over handler, and no connect may start from it.
    CNetSystem::setGameOver(true);
    callScriptGlobal("__G__APPLICATION_WILL_GAME_OVER");
}

void AppDelegate::endFromScript(int status)
{
    if (s_bExiting) {
        return;
    }
    if (s_scriptExitObserver) {
        status = s_scriptExitObserver(status);
    }
    CCDirector::sharedDirector()->endNow(status);
}

void AppDelegate::setScriptExitObserver(ScriptExitObserver observer)
{
    s_scriptExitObserver = observer;
}

void AppDelegate::applicationWillExit()
{
    s_bExiting = true;
    // The scripts are done: a termination signal leaves the Lua state alone
    // (it closes below), and still bounds the joins that follow.
    CTermination::watchScripts(NULL);
    CNetSystem::shutdown();
    audio::SimpleAudioEngine::end();
    // The Lua state closes before the exit handlers: its collectors release
    // what the scripts still held (handles, values, handlers), so nothing the
    // game made outlives it unowned.
    CCScriptEngineManager::purgeSharedManager();
    // The watch's own thread ends last.
    CTermination::stop();
}

void AppDelegate::onSDKLogout()
{
    callScriptGlobal("__G__SDK_ON_USER_LOGOUT");
}

namespace {

void pushRawGlobal(lua_State* L, void* data)
{
    lua_pushstring(L, static_cast<const char*>(data));
    lua_rawget(L, LUA_GLOBALSINDEX);
}

} // namespace

void AppDelegate::callScriptGlobal(const char* name)
{
    // Only the Lua host that start-up installed: none means no scripts ran.
    CCScriptEngineProtocol* installed = CCScriptEngineManager::sharedManager()->getScriptEngine();
    if (!installed || installed->getScriptType() != kScriptTypeLua) {
        return;
    }
    CCLuaEngine* engine = static_cast<CCLuaEngine*>(installed);
    lua_State* L = engine->getLuaState();
    const int top = lua_gettop(L);
    // Read raw (a script may give its globals an __index that raises for
    // unknown names), and inside the host's protected call: the name's push
    // allocates, and so may run a finalizer, which may raise.
    if (engine->pushProtectedToTheEnd(pushRawGlobal, const_cast<char*>(name)) == 1 && lua_isfunction(L, -1)) {
        engine->protectedCall(0, 0);
    }
    lua_settop(L, top);
}
