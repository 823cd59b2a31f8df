// CNetSystem: the sessions, their handler and the host lookup.

#include <arpa/inet.h>
#include <cstring>
#include <mutex>
#include <set>
#include <netdb.h>
#include <vector>

#include "CCScriptSupport.h"
#include "CNetScriptBridge.h"
#include "CNetSystem.h"
#include "CSession.h"

using engine2d::CCScriptEngineManager;
using engine2d::CCScriptEngineProtocol;

void CNetSystem::registerScriptSessionHandler(int handler)
{
    unregisterScriptSessionHandler();
    m_nSessionHandler = handler;
}

void CNetSystem::unregisterScriptSessionHandler()
{
    if (m_nSessionHandler != 0)
    {
        CCScriptEngineProtocol* engine = CCScriptEngineManager::sharedManager()->getScriptEngine();
        if (engine)
        {
            engine->removeScriptHandler(m_nSessionHandler);
        }
        m_nSessionHandler = 0;
    }
}

void CNetSystem::addSession(CSession* session)
{
    if (session)
    {
        std::lock_guard<CMutex> lock(m_newSessionMutex);
        m_newSessions.push_back(session);
    }
    if (session)
    {
        // The interpreter must not delete a session this service holds when
        // the script's handle to it is collected.
        CNetScriptBridge::get()->objectAdopted(session);
        session->unfinish();
    }
    bindScriptSession(session);
}

void CNetSystem::bindScriptSession(CSession* session)
{
    if (m_nSessionHandler != 0)
    {
        CNetScriptBridge::get()->callSessionHandler(m_nSessionHandler, session);
    }
}

void CNetSystem::onSessionClose(CSession* session)
{
    (void)session;
}

void CNetSystem::forgetSession(CSession* session)
{
    {
        std::lock_guard<CMutex> lock(m_newSessionMutex);
        m_newSessions.remove(session);
    }
    m_sessions.erase(session);
}

bool CNetSystem::holdsSession(CSession* session)
{
    if (m_sessions.count(session))
    {
        return true;
    }
    std::lock_guard<CMutex> lock(m_newSessionMutex);
    for (std::list<CSession*>::iterator it = m_newSessions.begin(); it != m_newSessions.end(); ++it)
    {
        if (*it == session)
        {
            return true;
        }
    }
    return false;
}

size_t CNetSystem::sessionCount()
{
    std::lock_guard<CMutex> lock(m_newSessionMutex);
    return m_sessions.size() + m_newSessions.size();
}

const char* CNetSystem::gethostbyname(const char* name)
{
    static char s_address[32];
    s_address[0] = '\0';
    if (!name || !*name)
    {
        return s_address;
    }
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = NULL;
    if (getaddrinfo(name, NULL, &hints, &result) == 0 && result)
    {
        const sockaddr_in* sin = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
        if (!inet_ntop(AF_INET, &sin->sin_addr, s_address, sizeof(s_address)))
        {
            s_address[0] = '\0';
        }
    }
    if (result)
    {
        freeaddrinfo(result);
    }
    return s_address;
}

void CNetSystem::updateSessions()
{
    {
        std::lock_guard<CMutex> lock(m_newSessionMutex);
        m_sessions.insert(m_newSessions.begin(), m_newSessions.end());
        m_newSessions.clear();
    }
    // A snapshot: the handlers that the sessions call may add sessions (a
    // reconnect), which must wait for the next frame.
    std::vector<CSession*> sessions(m_sessions.begin(), m_sessions.end());
    for (size_t i = 0; i < sessions.size(); ++i)
    {
        CSession* session = sessions[i];
        if (isGameOver())
        {
            // A handler ended the game: no session hears anything more.
            break;
        }
        if (!m_sessions.count(session))
        {
            continue;
        }
        if (session->update() != CSession::kUpdateAlive)
        {
            // A handle the script kept keeps answering (as a session with no
            // connection) until the script lets it go; then the interpreter's
            // collector deletes the session.
            m_sessions.erase(session);
            session->finish();
            if (!CNetScriptBridge::get()->handOverSession(session))
            {
                delete session;
            }
        }
    }
}

void CNetSystem::deleteSessions()
{
    // A session added again while held is in both lists, or twice in the
    // new list: each is deleted once.
    std::set<CSession*> held(m_sessions.begin(), m_sessions.end());
    {
        std::lock_guard<CMutex> lock(m_newSessionMutex);
        held.insert(m_newSessions.begin(), m_newSessions.end());
    }
    // Each destructor leaves the lists itself (forgetSession).
    for (std::set<CSession*>::iterator it = held.begin(); it != held.end(); ++it)
    {
        delete *it;
    }
}
