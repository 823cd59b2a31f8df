-- Tarvex example: a walker on a small grid map.
--
-- Tap (or click) a free cell and the marker walks there along the shortest
-- path around the walls. The top bar counts the launches of the game (kept
-- in the user defaults) and the steps walked in this run; the button at the
-- top right opens the store channel's login, which greets the player back by
-- tinting the bar. With TARVEX_SERVER=host:port in the environment the game
-- also connects to a game server and lights the dot beside the button.
--
-- Everything is drawn with the drawing primitives on a ScriptCanvas.

-- Relative resource paths (modules included) are found below the folder
-- that holds sdata, wherever the client was started.
local fileUtils = CCFileUtils:sharedFileUtils()
CFileSystem:getInstance():registerScriptPathHandler(function(path)
    if string.sub(path, 1, 1) == "/" then return path end
    return fileUtils:fullPathFromRelativePath(path)
end)

require "sdata/grid"

local director = CCDirector:sharedDirector()
local defaults = CCUserDefault:sharedUserDefault()
local app = CCApplication:sharedApplication()
local win = director:getWinSize()

local CELL = 48
local map = Grid.new({
    "################",
    "#......#.......#",
    "#.####.#.#####.#",
    "#.#....#.....#.#",
    "#.#.######.#.#.#",
    "#...#......#...#",
    "###.#.####.###.#",
    "#.....#........#",
    "################",
})
local origin = ccp((win.width - map.width * CELL) / 2, 8)

local state = {
    marker = {x = 2, y = 2},     -- cell of the marker
    pos = nil,                   -- drawn position (moves smoothly)
    path = {},                   -- cells still to walk
    steps = 0,
    launches = defaults:getIntegerForKey("tarvex.launches", 0) + 1,
    loggedIn = false,
    server = "off",              -- off, connecting, on, failed
}
defaults:setIntegerForKey("tarvex.launches", state.launches)
defaults:flush()

local function cellCentre(c)
    return origin.x + (c.x - 0.5) * CELL, origin.y + (map.height - c.y + 0.5) * CELL
end
state.pos = {cellCentre(state.marker)}

local function cellAt(x, y)
    local cx = math.floor((x - origin.x) / CELL) + 1
    local cy = map.height - math.floor((y - origin.y) / CELL)
    if cx < 1 or cy < 1 or cx > map.width or cy > map.height then return nil end
    return {x = cx, y = cy}
end

-- Drawing -------------------------------------------------------------------

local function rect(x, y, w, h, r, g, b, a)
    ccDrawSolidRect(ccp(x, y), ccp(x + w, y + h), ccc4f(r, g, b, a or 1))
end

local function drawMap()
    rect(0, 0, win.width, win.height, 0.08, 0.10, 0.16)
    for y = 1, map.height do
        for x = 1, map.width do
            local px, py = origin.x + (x - 1) * CELL, origin.y + (map.height - y) * CELL
            if map:isWall(x, y) then
                rect(px + 1, py + 1, CELL - 2, CELL - 2, 0.30, 0.34, 0.46)
            else
                local shade = ((x + y) % 2 == 0) and 0.16 or 0.19
                rect(px + 1, py + 1, CELL - 2, CELL - 2, shade, shade + 0.05, shade + 0.02)
            end
        end
    end
end

local function drawPath()
    if #state.path == 0 then return end
    ccDrawColor4F(0.95, 0.80, 0.30, 1)
    local px, py = state.pos[1], state.pos[2]
    for _, c in ipairs(state.path) do
        local x, y = cellCentre(c)
        ccDrawLine(ccp(px, py), ccp(x, y))
        px, py = x, y
    end
    ccDrawCircle(ccp(px, py), CELL * 0.3, 0, 24, false)
end

local function drawMarker()
    local x, y = state.pos[1], state.pos[2]
    ccDrawColor4F(1, 0.45, 0.25, 1)
    for r = 4, CELL * 0.35, 3 do
        ccDrawCircle(ccp(x, y), r, 0, 20, false)
    end
end

local BAR_Y = win.height - 40
local BUTTON = {x = win.width - 120, y = BAR_Y + 6, w = 100, h = 28}

local function drawBar()
    local r, g, b = 0.12, 0.14, 0.22
    if state.loggedIn then r, g, b = 0.14, 0.30, 0.20 end
    rect(0, BAR_Y, win.width, 40, r, g, b)
    -- launches: one small square each (at most 30), steps: a growing line
    for i = 1, math.min(state.launches, 30) do
        rect(12 + (i - 1) * 14, BAR_Y + 14, 10, 10, 0.55, 0.75, 1.0)
    end
    ccDrawColor4F(0.95, 0.80, 0.30, 1)
    local len = math.min(state.steps * 4, 200)
    if len > 0 then ccDrawLine(ccp(450, BAR_Y + 20), ccp(450 + len, BAR_Y + 20)) end
    -- the store button and the server dot
    rect(BUTTON.x, BUTTON.y, BUTTON.w, BUTTON.h, 0.85, 0.55, 0.20)
    ccDrawColor4F(1, 1, 1, 1)
    ccDrawRect(ccp(BUTTON.x, BUTTON.y), ccp(BUTTON.x + BUTTON.w, BUTTON.y + BUTTON.h))
    local dot = {off = {0.3, 0.3, 0.3}, connecting = {0.9, 0.8, 0.2}, on = {0.2, 0.9, 0.3}, failed = {0.9, 0.2, 0.2}}
    local c = dot[state.server]
    rect(BUTTON.x - 24, BUTTON.y + 8, 12, 12, c[1], c[2], c[3])
end

-- Walking --------------------------------------------------------------------

local SPEED = CELL * 5   -- points per second

local function walk(dt)
    local target = state.path[1]
    if not target then return end
    local tx, ty = cellCentre(target)
    local dx, dy = tx - state.pos[1], ty - state.pos[2]
    local dist = math.sqrt(dx * dx + dy * dy)
    local move = SPEED * dt
    if dist <= move then
        state.pos = {tx, ty}
        state.marker = target
        table.remove(state.path, 1)
        state.steps = state.steps + 1
    else
        state.pos = {state.pos[1] + dx / dist * move, state.pos[2] + dy / dist * move}
    end
end

-- Input ------------------------------------------------------------------------

local function onTouch(event, x, y)
    if event ~= 0 then return false end
    if x >= BUTTON.x and x <= BUTTON.x + BUTTON.w and y >= BUTTON.y and y <= BUTTON.y + BUTTON.h then
        app:tarvexLogin()
        return true
    end
    local cell = cellAt(x, y)
    if cell and not map:isWall(cell.x, cell.y) then
        local from = state.path[1] or state.marker
        local route = map:findPath(from, cell)
        if route then
            local first = state.path[1]
            state.path = route
            if first then table.insert(state.path, 1, first) end
        end
    end
    return true
end

-- The store channel ------------------------------------------------------------

app:registerTarvexLoginHandler(function(status, _, token, _)
    cclog("store login: status %s, token %s", status, token)
    state.loggedIn = true
end)

function __G__SDK_ON_USER_LOGOUT()
    state.loggedIn = false
end

-- A game server, when one is named --------------------------------------------

local function connect(address)
    local host, port = string.match(address, "^([^:]+):(%d+)$")
    if not host then
        cclog("TARVEX_SERVER should be host:port, not %s", address)
        return
    end
    local ip = CNetSystem:getInstance():gethostbyname(host)
    if ip == "" then
        state.server = "failed"
        return
    end
    CNetSystem:getInstance():registerScriptSessionHandler(function(session)
        session:registerScriptEventHandler(function(code, ok)
            if code == 1 and ok then
                state.server = "on"
                local hello = WorldPacket:new_local(1)
                hello:WriteString("tarvex example")
                hello:WriteInt(state.launches)
                session:sendPacket(hello)
            else
                state.server = "failed"
            end
        end)
        session:registerScriptPacketHandler(function(packet)
            cclog("server packet %d", packet:GetOpcode())
        end)
    end)
    local conn = CPacketConnection:new()
    CConnectionManager:getInstance():addConnection(conn)
    state.server = "connecting"
    conn:connect(ip, tonumber(port))
end

-- Lifecycle ------------------------------------------------------------------------

function __G__APPLICATION_DID_ENTER_BACKGROUP()
    defaults:flush()
end

function __G__APPLICATION_WILL_GAME_OVER()
    cclog("bye after %d steps", state.steps)
    defaults:flush()
end

-- The scene ----------------------------------------------------------------------

local function main()
    local scene = CCScene:create()
    local canvas = ScriptCanvas:create()
    canvas:registerScriptDrawHandler(function()
        drawMap()
        drawPath()
        drawMarker()
        drawBar()
    end)
    scene:addChild(canvas)

    local layer = CCLayer:create()
    layer:registerScriptTouchHandler(onTouch)
    layer:setTouchEnabled(true)
    scene:addChild(layer)

    -- A first walk, so that something moves at once.
    state.path = map:findPath(state.marker, {x = 15, y = 8}) or {}

    scene:registerScriptHandler(function(event)
        if event.name == "enter" then
            director:getScheduler():scheduleScriptFunc(walk, 0, false)
        end
    end)
    director:runWithScene(scene)

    local server = os.getenv("TARVEX_SERVER")
    if server and server ~= "" then connect(server) end
end

function cclog(fmt, ...)
    CCLuaLog(string.format(fmt, ...))
end

function __G__TRACKBACK__(msg)
    CCLuaLog("LUA ERROR: " .. tostring(msg))
    CCLuaLog(debug.traceback())
end

xpcall(main, __G__TRACKBACK__)
