-- Scripts extend engine classes by storing new keys on their class tables:
-- methods, constants, wrappers of engine methods.

bindtest.gl()

test("a new key on a class table with a base is stored in that table", function()
    local cases = {
        {CCNode, "GAME_SPEED", 42},
        {CCSprite, "setPos", function(self, x, y) self:setPosition(x, y) end},
        {CCLayer, "kind", "layer"},
        {CCMoveBy, "EASE", 0.5},        -- deep below its bases
        {CCObject, "VERSION", 3},       -- no base: worked before too
    }
    for _, c in ipairs(cases) do
        local class, key, value = c[1], c[2], c[3]
        eq(nil, rawget(class, key), key .. " is new")
        class[key] = value
        eq(value, rawget(class, key), key .. " is stored in its own class table")
        eq(value, class[key])
    end
    -- Bases are left alone.
    eq(nil, rawget(CCObject, "GAME_SPEED"))
    eq(nil, rawget(CCNode, "setPos"))
    local sprite = CCSprite:create()
    sprite:setPos(3, 4)
    eq(3, sprite:getPositionX())
    eq(4, sprite:getPositionY())
    eq(42, sprite.GAME_SPEED, "a subclass instance sees its base's key")
    eq(3, sprite.VERSION)
    eq("layer", CCLayer:create().kind)
    eq(nil, CCNode:create().kind, "a base does not see its subclass's key")
end)

test("methods added to a base are found by every subclass; a subclass's own key shadows them", function()
    function CCNode:removeSelf()
        self:removeFromParentAndCleanup(true)
        return "removed"
    end
    function CCNode:describe() return "node" end
    function CCSprite:describe() return "sprite" end
    local parent = CCNode:create()
    local objects = {
        {CCNode:create(), "node"}, {CCSprite:create(), "sprite"}, {CCLayer:create(), "node"},
        {CCLabelTTF:create("a", "Arial", 12), "sprite"}, {CCScene:create(), "node"},
    }
    for _, o in ipairs(objects) do
        local obj, expected = o[1], o[2]
        eq(expected, obj:describe(), tolua.type(obj))
        parent:addChild(obj)
        eq("removed", obj:removeSelf())
        eq(nil, obj:getParent(), tolua.type(obj) .. " removed itself")
    end
    eq(0, parent:getChildrenCount())
    -- Replacing the added key again is a plain store.
    CCSprite.describe = function() return "sprite 2" end
    eq("sprite 2", CCSprite:create():describe())
    CCSprite.describe = nil
    eq("node", CCSprite:create():describe(), "removed again, the base's shows")
end)

test("replacing an engine method with a wrapper keeps working", function()
    local original = CCNode.setPosition
    local calls = 0
    CCNode.setPosition = function(self, x, y)
        calls = calls + 1
        return original(self, x * 2, y)
    end
    local node = CCNode:create()
    node:setPosition(5, 6)
    eq(1, calls)
    eq(10, node:getPositionX())
    CCNode.setPosition = original
    node:setPosition(5, 6)
    eq(1, calls)
    eq(5, node:getPositionX())
end)

test("Lua classes over engine classes store keys in their own tables", function()
    -- A table whose metatable is a class table (the usual class() idiom).
    local Hero = setmetatable({}, CCSprite)
    Hero.speed = 3
    function Hero.run(self) return self.speed end
    eq(3, rawget(Hero, "speed"))
    eq(3, Hero:run())
    eq(nil, rawget(CCSprite, "speed"))
end)

test("a class's own static setters still take their value", function()
    -- A field of the class table's own: the setter reached with the class
    -- table as self refuses it, as tolua++ does.
    expect_error("invalid 'self' in accessing variable 'x'", function() CCPoint.x = 1 end)
    eq(nil, rawget(CCPoint, "x"))
end)
