-- Tarvex example: a walker in a small garden.
--
-- Tap (or click) a free cell and the walker goes there along the shortest
-- path around the walls, picking up the gems it passes. The panel on the
-- right greets the player, counts gems and steps, and has a menu (jump,
-- sparkle, music on/off); the top bar shows how often the game was
-- launched (kept in the user defaults) and the store channel's login
-- button. With TARVEX_SERVER=host:port in the environment the game also
-- connects to a game server and lights the dot beside the button.
--
-- Every picture, font, map, effect and sound in sdata/ is made by
-- tools/assets/make_assets.py.

-- Relative resource paths (modules included) are found below the folder
-- that holds sdata, wherever the client was started.
local fileUtils = CCFileUtils:sharedFileUtils()
CFileSystem:getInstance():registerScriptPathHandler(function(path)
    if string.sub(path, 1, 1) == "/" then return path end
    return fileUtils:fullPathFromRelativePath(path)
end)

function cclog(fmt, ...)
    CCLuaLog(string.format(fmt, ...))
end

-- Errors need no handler of ours: the client logs each one with its
-- traceback, and one raised while this file runs ends the client with 1.

require "sdata/world"
require "sdata/hud"

local director = CCDirector:sharedDirector()
local defaults = CCUserDefault:sharedUserDefault()
local audio = SimpleAudioEngine:sharedEngine()
local app = CCApplication:sharedApplication()

local MUSIC = "sdata/sound/loop.wav"

-- The launch count and the music switch live in the user defaults. Saving
-- may fail (a read-only disk): the game then simply counts from 1 again.
local state = {
    launches = defaults:getIntegerForKey("tarvex.launches", 0) + 1,
    musicOn = defaults:getBoolForKey("tarvex.music", true),
}
defaults:setIntegerForKey("tarvex.launches", state.launches)
defaults:flush()

local function setMusic(on)
    state.musicOn = on
    defaults:setBoolForKey("tarvex.music", on)
    if on then audio:playBackgroundMusic(MUSIC, true) else audio:stopBackgroundMusic() end
end

-- A game server, when one is named ----------------------------------------------

local function connect(address, hud)
    local host, port = string.match(address, "^([^:]+):(%d+)$")
    if not host then
        cclog("TARVEX_SERVER should be host:port, not %s", address)
        return
    end
    local ip = CNetSystem:getInstance():gethostbyname(host)
    if ip == "" then
        hud.showServer("failed")
        return
    end
    CNetSystem:getInstance():registerScriptSessionHandler(function(session)
        session:registerScriptEventHandler(function(code, ok)
            if code == 1 and ok then
                hud.showServer("on")
                local hello = WorldPacket:new_local(1)
                hello:WriteString("tarvex example")
                hello:WriteInt(state.launches)
                session:sendPacket(hello)
            else
                hud.showServer("failed")
            end
        end)
        session:registerScriptPacketHandler(function(packet)
            cclog("server packet %d", packet:GetOpcode())
        end)
    end)
    local conn = CPacketConnection:new()
    CConnectionManager:getInstance():addConnection(conn)
    hud.showServer("connecting")
    conn:connect(ip, tonumber(port))
end

-- The scene ----------------------------------------------------------------------------

local function main()
    local scene = CCScene:create()
    -- A ground larger than the design area: a window wider or taller than
    -- 800 x 480 shows more of it around the game.
    local ground = CCLayerColor:create(ccc4(16, 18, 28, 255), 2400, 1440)
    ground:setPosition(-800, -480)
    scene:addChild(ground)

    local world = World.create(12, 20)
    scene:addChild(world.map)

    local hud = Hud.create(scene, state, {
        jump = function() world.jump() end,
        sparkle = function() world.sparkle() end,
        music = setMusic,
        login = function() app:tarvexLogin() end,
    })
    hud.showGems(0, world.total)
    World.onStep = hud.showSteps
    World.onGems = hud.showGems
    -- Within reach of a debugging console (and of the client's tests).
    Example = {world = world, hud = hud, state = state}

    -- Taps on the map; the menus sit above this layer and take their own.
    local input = CCLayer:create()
    input:registerScriptTouchHandler(function(event, x, y)
        if event ~= 0 then return false end   -- 0: a touch begins
        return world.walkTo(x, y)
    end)
    input:setTouchEnabled(true)
    scene:addChild(input)

    app:registerTarvexLoginHandler(function(status, _, token, _)
        cclog("store login: status %s, token %s", status, token)
        hud.showLogin(true)
    end)
    function __G__SDK_ON_USER_LOGOUT()
        hud.showLogin(false)
    end

    scene:registerScriptHandler(function(event)
        if event.name == "enter" then
            director:getScheduler():scheduleScriptFunc(world.update, 0, false)
            -- A first walk, so that something moves at once.
            world.walkToCell(world.gems[1].cell)
            if state.musicOn then audio:playBackgroundMusic(MUSIC, true) end
        end
    end)
    director:runWithScene(scene)

    local server = os.getenv("TARVEX_SERVER")
    if server and server ~= "" then connect(server, hud) end
end

-- Lifecycle ------------------------------------------------------------------------

function __G__APPLICATION_DID_ENTER_BACKGROUP()
    defaults:flush()
end

function __G__APPLICATION_WILL_GAME_OVER()
    defaults:flush()
end

main()
