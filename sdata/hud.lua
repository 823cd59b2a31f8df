-- What sits around the map: the top bar (title in the project's bitmap font,
-- the launch count, the login button and the server light) and the side
-- panel (greetings in the system font, Chinese included, the gem counter in
-- a character-map font, the step count and the menu).

Hud = {}

local FONT = "Helvetica"       -- any installed font; Chinese falls back to a CJK one
local frames = CCSpriteFrameCache:sharedSpriteFrameCache()

local function label(text, size, colour, x, y, anchorX)
    local l = CCLabelTTF:create(text, FONT, size)
    l:setColor(colour)
    l:setAnchorPoint(ccp(anchorX or 0.5, 0.5))
    l:setPosition(x, y)
    return l
end

-- A menu item showing a text, calling fn when tapped.
local function textItem(text, fn)
    local item = CCMenuItemLabel:create(label(text, 20, ccc3(255, 255, 255), 0, 0))
    if fn then item:registerScriptTapHandler(fn) end
    return item
end

-- actions: {jump = fn, sparkle = fn, music = fn(on), login = fn}
-- state: {launches = n, musicOn = bool}
function Hud.create(parent, state, actions)
    local self = {}
    local win = CCDirector:sharedDirector():getWinSize()

    -- The top bar: its strip reaches past the design area's sides, which a
    -- wider window shows; what is on it keeps to the design area.
    local strip = CCLayerColor:create(ccc4(30, 34, 56, 255), win.width + 1600, 48)
    strip:setPosition(-800, win.height - 48)
    parent:addChild(strip, 10)
    local bar = CCNode:create()
    bar:setPosition(0, win.height - 48)
    parent:addChild(bar, 10)

    -- The title drops in and bounces: an eased move after a short wait.
    local title = CCLabelBMFont:create("TARVEX", "sdata/fonts/title.fnt")
    title:setAnchorPoint(ccp(0, 0.5))
    title:setPosition(18, 24 + 60)
    title:runAction(CCSequence:createWithTwoActions(CCDelayTime:create(0.2),
        CCEaseBounceOut:create(CCMoveTo:create(0.9, ccp(18, 24)))))
    bar:addChild(title)

    bar:addChild(label(string.format("Launch number %d", state.launches), 18, ccc3(170, 200, 255),
                       200, 24, 0))

    -- The login button: two frames of the sheet and a text on top.
    local normal = CCSprite:createWithSpriteFrameName("button.png")
    local pressed = CCSprite:createWithSpriteFrameName("button_down.png")
    local button = CCMenuItemSprite:create(normal, pressed)
    local caption = label("Log in", 18, ccc3(255, 255, 255), 56, 16)
    button:addChild(caption)
    button:registerScriptTapHandler(actions.login)
    local topMenu = CCMenu:createWithItem(button)
    topMenu:setPosition(win.width - 76, 24)
    bar:addChild(topMenu)
    self.caption = caption

    -- The server light: grey (off), yellow, green or red.
    local light = CCLayerColor:create(ccc4(80, 80, 80, 255), 12, 12)
    light:setPosition(win.width - 160, 18)
    bar:addChild(light)
    self.light = light

    -- The side panel.
    local panel = CCLayerColor:create(ccc4(25, 28, 45, 255), 204, 400)
    panel:setPosition(win.width - 216, 20)
    parent:addChild(panel, 10)
    local cx = 102
    panel:addChild(label("你好，旅行者！", 24, ccc3(255, 220, 60), cx, 370))
    panel:addChild(label("Hello, traveller!", 16, ccc3(200, 205, 220), cx, 340))
    panel:addChild(label("Tap the map to walk.\nFind every gem.", 14, ccc3(150, 160, 185), cx, 305))

    local gem = CCSprite:createWithSpriteFrameName("gem.png")
    gem:setPosition(56, 255)
    panel:addChild(gem)
    -- The character map starts at "/", so it has "/" and the digits.
    local counter = CCLabelAtlas:create("0/0", "sdata/fonts/digits.png", 18, 24, string.byte("/"))
    counter:setAnchorPoint(ccp(0, 0.5))
    counter:setPosition(76, 255)
    panel:addChild(counter)
    self.counter = counter

    local steps = label("Steps: 0", 16, ccc3(200, 205, 220), cx, 215)
    panel:addChild(steps)
    self.steps = steps

    -- The menu: each item does something.
    local music = CCMenuItemToggle:create(textItem("Music: on"))
    music:addSubItem(textItem("Music: off"))
    music:setSelectedIndex(state.musicOn and 0 or 1)
    music:registerScriptTapHandler(function()
        actions.music(music:getSelectedIndex() == 0)
    end)
    local items = CCArray:create()
    items:addObject(textItem("Jump!", actions.jump))
    items:addObject(textItem("Sparkle", actions.sparkle))
    items:addObject(music)
    local menu = CCMenu:createWithArray(items)
    menu:alignItemsVerticallyWithPadding(14)
    menu:setPosition(cx, 110)
    panel:addChild(menu)
    self.menu, self.button = menu, button

    function self.showGems(found, total)
        counter:setString(string.format("%d/%d", found, total))
    end

    function self.showSteps(n)
        steps:setString(string.format("Steps: %d", n))
    end

    function self.showLogin(loggedIn)
        caption:setString(loggedIn and "Welcome!" or "Log in")
        strip:setColor(loggedIn and ccc3(28, 70, 48) or ccc3(30, 34, 56))
    end

    local lights = {off = ccc3(80, 80, 80), connecting = ccc3(230, 200, 50),
                    on = ccc3(50, 230, 80), failed = ccc3(230, 50, 50)}
    function self.showServer(status)
        light:setColor(lights[status])
    end

    return self
end
