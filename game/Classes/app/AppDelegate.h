#ifndef TARVEX_APP_DELEGATE_H
#define TARVEX_APP_DELEGATE_H

#include <string>

#include "CCApplication.h"

// The game's application: start-up (view, director, Lua host, "sdata/main.lua"),
// the per-tick network pump and the lifecycle reactions that reach the
// scripts through their global functions.
//
// The constructor registers the shared application, sets up the byte-order
// helpers and installs the game file system as the file utilities' hook (which
// makes "zkplay/mrtb/" in the writable directory). Build it after the resource
// root and the writable directory are chosen; one at a time.
class AppDelegate : public engine2d::CCApplication
{
public:
    AppDelegate();
    virtual ~AppDelegate();

    // DNS list once, GL view and design resolution (800 x 480, show all),
    // statistics off, 1/60 s frames, the Lua host, the search path and
    // "sdata/main.lua". False (nothing started) when "sdata/main.lua" is not
    // below the resource root: there is no game to run.
    bool applicationDidFinishLaunching() override;
    // Stops drawing, pauses music and effects, then tells the scripts
    // ("__G__APPLICATION_DID_ENTER_BACKGROUP").
    void applicationDidEnterBackground() override;
    // Restarts drawing and resumes music and effects.
    void applicationWillEnterForeground() override;
    // Every tick, also while drawing is stopped: the network pump, then the
    // music player's end-of-play notices.
    bool applicationMainLoop() override;
    // "__G__APPLICATION_WILL_GAME_OVER".
    void applicationWillGameOver() override;
    // "__G__SDK_ON_USER_LOGOUT".
    void onSDKLogout() override;
    // Stops the game's threads before the process exits: the networking's
    // (transfers abandoned, connections freed) and the audio engine's.
    void applicationWillExit() override;

    // Whether start-up found and ran "sdata/main.lua".
    bool hasStartedScripts() const { return m_bScriptsStarted; }
    // Whether "sdata/main.lua" failed to load or raised an error while it ran
    // (the error is in the log).
    bool hasMainScriptFailed() const { return m_bMainScriptFailed; }
    // Whether start-up stopped before any script because the update
    // journals could not be read, after a few tries: an update that a killed
    // launch left half-way may still be in the game's files.
    bool hasUnreadJournals() const { return m_bUnreadJournals; }

    // The script search-path entry for the full path of "sdata/main.lua":
    // the folder that holds "sdata" (with its trailing "/") followed by
    // "/?.lua". "" when the path does not end in "sdata/main.lua".
    static std::string searchPathEntry(const std::string& mainScriptPath);

    // The scripts' os.exit(status): the game ends as closing the window
    // ends it (the game-over global, the scenes' exit handlers, the user
    // defaults written, the threads joined), then the process exits with the
    // status, without coming back to the script. Called while the game is
    // ending already, it ends it at once from the game-over handler, and
    // only sets the status from a scene's exit handler; from a finalizer
    // as the Lua state closes at the very end it does nothing.
    static void endFromScript(int status);
    // Runs first in endFromScript with the script's status and gives the one
    // to end with (the client writes its run's results there, and fails the
    // run when it cannot). NULL: none.
    typedef int (*ScriptExitObserver)(int status);
    static void setScriptExitObserver(ScriptExitObserver observer);

    // Calls the script global of that name when it is a function, with no
    // arguments and no results; anything else is ignored. The global is read
    // raw (no __index runs). A script error is reported by the Lua host's
    // protected call and taken off the interpreter stack.
    static void callScriptGlobal(const char* name);

private:
    bool m_bScriptsStarted;
    bool m_bMainScriptFailed;
    bool m_bUnreadJournals;
};

#endif
