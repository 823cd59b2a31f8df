-- Fields last while the game holds an object; a cycle through fields and
-- objects the script owns is collected like any Lua cycle, so memory stays
-- flat over many scenes built every way the scripting guide shows.

local function collect()
    for _ = 1, 3 do collectgarbage("collect") end
end

local function entries(t)
    local n = 0
    for _ in pairs(t) do n = n + 1 end
    return n
end

-- A class over an engine object, as games write it: the instance gets the
-- class's methods as fields, then its constructor runs.
local function class(create)
    local cls = {}
    cls.__index = cls
    function cls.new(...)
        local instance = create()
        for k, v in pairs(cls) do
            if k ~= "__index" then instance[k] = v end
        end
        instance.class = cls
        instance:ctor(...)
        return instance
    end
    return cls
end

local Hero = class(function() return CCSprite:create() end)
function Hero:ctor(hp) self.hp = hp end
function Hero:hit(damage) self.hp = self.hp - damage return self.hp end

-- A Lua class carried by the peer's metatable.
local Peered = {}
Peered.__index = Peered
function Peered.create(hp)
    local self = CCNode:create()
    tolua.setpeer(self, setmetatable({hp = hp}, Peered))
    return self
end
function Peered:value() return self.hp end

-- An owned holder (call form, new_local, or new + takeownership) whose
-- child refers back to it through a field.
local owners = {
    function() local h = CCScale9Sprite() h:init() return h end,
    function() local h = CCScale9Sprite:new_local() h:init() return h end,
    function() local h = CCScale9Sprite:new() h:init() tolua.takeownership(h) return h end,
}

local watched = setmetatable({}, {__mode = "k"})

local function buildScene(i)
    local scene = CCScene:create()
    for k = 1, 6 do                                  -- fields and methods
        local s = CCSprite:create()
        scene:addChild(s, 0, k)
        s.hp = k
        s.pos = {i, k}
        function s:value() return self.hp end
    end
    for k = 7, 9 do                                  -- peers that refer to their handle
        local n = CCNode:create()
        scene:addChild(n, 0, k)
        tolua.setpeer(n, {owner = n, hp = k})
    end
    local c = CCNode:create()                        -- a closure over the handle
    scene:addChild(c, 0, 10)
    c.onTouch = function() return c:getTag() end
    for k, make in ipairs(owners) do
        -- Held by the scene: its fields must last.
        local placed = make()
        placed.kind = "placed" .. k
        local child = CCSprite:create()
        placed:addChild(child)
        child.holder = placed
        scene:addChild(placed, 0, 20 + k)
        -- Held by nothing but its handle: a cycle through its child's field.
        local lone = make()
        local held = CCSprite:create()
        lone:addChild(held)
        held.holder = lone
        lone.child = held
        watched[lone] = true
    end
    local alone = CCScale9Sprite()                   -- owned, held by the scene alone
    alone:init()
    alone.kind = "alone"
    scene:addChild(alone, 0, 33)
    local hero = Hero.new(10)                        -- class()
    scene:addChild(hero, 0, 31)
    hero:hit(3)
    scene:addChild(Peered.create(12), 0, 32)
    watched[scene] = true
    return scene
end

local function checkFields(scene, i)
    eq(5, scene:getChildByTag(5):value())
    eq(i, scene:getChildByTag(6).pos[1])
    eq(8, tolua.getpeer(scene:getChildByTag(8)).hp)
    eq(10, scene:getChildByTag(10).onTouch())
    for k = 1, #owners do
        local placed = scene:getChildByTag(20 + k)
        eq("placed" .. k, placed.kind, "the fields of an owned holder in the scene")
        eq(placed, placed:getChildren():objectAtIndex(0).holder)
    end
    eq("alone", scene:getChildByTag(33).kind, "the fields of an owned node the scene holds")
    eq(7, scene:getChildByTag(31).hp)
    eq(7, scene:getChildByTag(31):hit(0), "the class's methods")
    eq(12, scene:getChildByTag(32):value())
end

local function replaceScene(i)
    local scene = buildScene(i)
    bindtest.runScene(scene)
    bindtest.frame()
    collect()
    checkFields(scene, i)
end

test("fields of every kind of object last while its scene runs", function()
    bindtest.window(480, 320)
    replaceScene(1)
    collect()
    checkFields(CCDirector:sharedDirector():getRunningScene(), 1)
end)

test("an owned holder and the field that refers to it are collected together", function()
    local destroyed = setmetatable({}, {__mode = "k"})
    do
        local holder = CCScale9Sprite()
        holder:init()
        local sprite = CCSprite:create()
        holder:addChild(sprite)
        sprite.holder = holder
        destroyed[sprite] = true
        holder = nil
        sprite = nil
    end
    bindtest.drain()
    local records = bindtest.count("toluafix_refid_ptr_mapping")
    collect()
    collect()
    eq(0, entries(destroyed), "the sprite's handle")
    assert(bindtest.count("toluafix_refid_ptr_mapping") <= records - 2, "holder and sprite destroyed")
end)

test("memory stays flat over 500 scenes built every way", function()
    bindtest.window(480, 320)
    for i = 1, 20 do replaceScene(i) end
    collect()
    local records = bindtest.count("toluafix_refid_ptr_mapping")
    local kept = bindtest.count("toluafix_peered_handles")
    local kb = collectgarbage("count")
    local rss = bindtest.residentKB()
    for i = 21, 520 do replaceScene(i) end
    collect()
    local grownRecords = bindtest.count("toluafix_refid_ptr_mapping") - records
    local grownKept = bindtest.count("toluafix_peered_handles") - kept
    local grownKB = collectgarbage("count") - kb
    local grownRss = bindtest.residentKB() - rss
    local figures = string.format("records %+d, kept handles %+d, Lua %+.0f KB, resident %+.0f KB",
                                  grownRecords, grownKept, grownKB, grownRss)
    -- One scene holds some 60 records; a leak of one scene in ten would
    -- show as thousands (each leaked scene: about 15 records, 4 KB of Lua
    -- and 16 KB resident).
    assert(grownRecords <= 60, figures)
    assert(grownKept <= 40, figures)
    assert(grownKB <= 256, figures)
    if not bindtest.quarantine then
        assert(grownRss <= 4 * 1024, figures)
    end
    local scenes, lone = 0, 0
    for o in pairs(watched) do
        if tolua.type(o) == "CCScene" then scenes = scenes + 1 else lone = lone + 1 end
    end
    assert(scenes <= 1, "at most the running scene's handle is alive")
    eq(0, lone, "no holder that only the script owned is alive")
end)

-- Containers that hold a part twice (as a child and in a list or slot of
-- their own), or hold it in a slot only, inside an owned holder. Each shape:
-- a maker of the container with its part, and how to find the part again
-- from the container.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or ""
local batchTexture = dofile(here .. "../shared/kept_texture.lua")

-- The first of the labels an edit box shows over its background (its text).
local function editBoxLabel(box)
    local children = box:getChildren()
    for i = 0, children:count() - 1 do
        local child = tolua.cast(children:objectAtIndex(i), "CCNode")
        if child:getZOrder() == 9999 then return child end
    end
end

local SHAPES = {
    {"a batch node's descendant", class = "CCSpriteBatchNode",
     make = function()
         local batch = CCSpriteBatchNode:createWithTexture(batchTexture(), 4)
         local s = CCSprite:createWithTexture(batchTexture())
         batch:addChild(s)
         return batch, s
     end,
     find = function(c) return tolua.cast(c:getChildren():objectAtIndex(0), "CCSprite") end},
    {"a toggle's sub-item that is not shown", class = "CCMenuItemToggle",
     make = function()
         local toggle = CCMenuItemToggle:create(CCMenuItemImage:create())
         local item = CCMenuItemImage:create()
         toggle:addSubItem(item)
         return toggle, item
     end,
     find = function(c) return tolua.cast(c:getSubItems():objectAtIndex(1), "CCMenuItemImage") end},
    {"a toggle's shown sub-item", class = "CCMenuItemToggle",
     make = function()
         local item = CCMenuItemImage:create()
         return CCMenuItemToggle:create(item), item
     end,
     find = function(c) return tolua.cast(c:selectedItem(), "CCMenuItemImage") end},
    {"a label item's label", class = "CCMenuItemLabel",
     make = function()
         local label = CCLabelTTF:create("a", "Arial", 12)
         return CCMenuItemLabel:create(label), label
     end,
     find = function(c) return tolua.cast(c:getLabel(), "CCLabelTTF") end},
    {"a sprite item's image", class = "CCMenuItemSprite",
     make = function()
         local normal = CCSprite:create()
         return CCMenuItemSprite:create(normal, CCSprite:create()), normal
     end,
     find = function(c) return tolua.cast(c:getNormalImage(), "CCSprite") end},
    {"a scroll view's container", class = "CCScrollView",
     make = function()
         local view = CCScrollView:create(CCSize(50, 50))
         return view, view:getContainer()
     end,
     find = function(c) return c:getContainer() end},
    {"a multiplex's layer that is not shown", class = "CCLayerMultiplex",
     make = function()
         local m = CCLayerMultiplex:createWithLayer(CCLayer:create())
         local layer = CCLayer:create()
         m:addLayer(layer)
         return m, layer
     end},
    {"a progress timer's sprite", class = "CCProgressTimer",
     make = function()
         local s = CCSprite:create()
         return CCProgressTimer:create(s), s
     end,
     find = function(c) return c:getSprite() end},
    {"a node's user object", class = "CCNode",
     make = function()
         local node, data = CCNode:create(), CCNode:create()
         node:setUserObject(data)
         return node, data
     end,
     find = function(c) return tolua.cast(c:getUserObject(), "CCNode") end},
    {"a button's title label (its slot, its table by state and its child)", class = "CCControlButton",
     make = function()
         local label = CCLabelTTF:create("b", "Arial", 12)
         local bg = CCScale9Sprite()
         bg:init()
         return CCControlButton:create(label, bg), label
     end,
     find = function(c) return tolua.cast(c:getTitleLabelForState(CCControlStateNormal), "CCLabelTTF") end},
    {"a button's background", class = "CCControlButton",
     make = function()
         local bg = CCScale9Sprite:create()
         return CCControlButton:create(CCLabelTTF:create("b", "Arial", 12), bg), bg
     end,
     find = function(c) return c:getBackgroundSpriteForState(CCControlStateNormal) end},
    {"an edit box's text label", class = "CCEditBox",
     make = function()
         local box = CCEditBox:create(CCSize(60, 20), CCScale9Sprite:create())
         return box, editBoxLabel(box)
     end,
     find = function(c) return editBoxLabel(c) end},
    {"a render texture's sprite", class = "CCRenderTexture",
     make = function()
         local rt = CCRenderTexture:create(4, 4)
         return rt, rt:getSprite()
     end,
     find = function(c) return c:getSprite() end},
}

test("owned holders whose parts held twice or in a slot refer back to them are collected, 500 of each shape", function()
    bindtest.window(480, 320)
    batchTexture()
    local leaks = {}
    for _, shape in ipairs(SHAPES) do
        local name = shape[1]
        -- An owned holder (the call form) with the container inside, whose
        -- part refers back to the holder.
        local function holderOf()
            local holder = CCScale9Sprite()
            holder:init()
            local container, part = shape.make()
            holder:addChild(container, 0, 5)
            part.holder = holder
            holder.part = part
            return holder, part
        end
        local lone = setmetatable({}, {__mode = "k"})
        local function loneHolder()
            local holder = holderOf()
            lone[holder] = true
        end
        local function placedHolder(i)
            local scene = CCScene:create()
            local holder, part = holderOf()
            part.index = i
            scene:addChild(holder, 0, 1)
            bindtest.runScene(scene)
            bindtest.frame()
        end
        local function checkPlaced(i)
            local holder = CCDirector:sharedDirector():getRunningScene():getChildByTag(1)
            if shape.find then
                local part = shape.find(tolua.cast(holder:getChildByTag(5), shape.class))
                eq(i, part.index, name .. ": the fields of a part of a holder in the scene")
                eq(holder, part.holder, name)
            end
        end
        for i = 1, 5 do
            loneHolder()
            placedHolder(i)
            collect()
            checkPlaced(i)
        end
        collect()
        local records = bindtest.count("toluafix_refid_ptr_mapping")
        for i = 6, 505 do
            loneHolder()
            if i % 50 == 0 then
                placedHolder(i)
                collect()
                checkPlaced(i)
            end
        end
        placedHolder(0)
        collect()
        checkPlaced(0)
        local alive = entries(lone)
        local grown = bindtest.count("toluafix_refid_ptr_mapping") - records
        if alive > 0 or grown > 20 then
            leaks[#leaks + 1] = string.format("%s: %d of 505 dropped holders alive, %+d records",
                                              name, alive, grown)
        end
    end
    assert(#leaks == 0, table.concat(leaks, "; "))
end)
