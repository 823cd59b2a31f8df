-- Objects that keep a child, a sibling or a part, and engine paths that
-- call scripts, when the scripts remove or release what the engine still
-- holds. Each case ends with the autorelease drain that frees whatever
-- nothing holds any more, then uses the object again: under the address
-- sanitizer a freed object read here stops the run.

bindtest.gl()

local function label(text)
    return CCLabelTTF:create(text or "a", "Arial", 12)
end

-- A sprite over the texture of a small render texture.
local function textured()
    local rt = CCRenderTexture:create(16, 16)
    rt:retain()
    local tex = rt:getSprite():getTexture()
    return CCSprite:createWithTexture(tex), tex, rt
end

-- A running scene with one holder node that only the scene holds.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or ""
local stage = dofile(here .. "../shared/stage.lua")

-- ---- parts that a script removes from their owner

test("a scroll view whose container was removed goes on with the container", function()
    local v = CCScrollView:create(CCSize(100, 100))
    v:retain()
    local container = v:getContainer()
    v:removeAllChildrenWithCleanup(true)
    bindtest.drain()
    collectgarbage("collect")
    eq(container, v:getContainer(), "the view holds its container")
    eq(nil, container:getParent())
    local n = CCNode:create()
    v:addChild(n)
    eq(container, n:getParent(), "children still go into the container")
    v:setZoomScale(2)
    eq(container:getScaleX(), v:getZoomScale(), "the zoom is the container's scale")
    v:setContentOffset(ccp(-5, -7))
    eq(-5, v:getContentOffset().x) eq(-7, v:getContentOffset().y)
    -- A new container takes the old one's place; the old one is let go.
    local fresh = CCLayer:create()
    v:setContainer(fresh)
    eq(fresh, v:getContainer()) eq(v, fresh:getParent())
    v:release()
end)

test("a table view whose container was removed still reloads", function()
    local data = MyTableViewData:create()
    data:retain()
    local list = CCArray:create()
    for _ = 1, 3 do
        local node = CCNode:create()
        node:setContentSize(CCSize(20, 20))
        list:addObject(node)
    end
    data:setNodeList(list)
    local t = MyTableView:create(data:getCCTableViewDataSource(), CCSize(40, 20))
    t:retain()
    t:removeAllChildrenWithCleanup(true)
    bindtest.drain()
    t:reloadData()
    t:setContentOffset(ccp(-20, 0))
    eq(-20, t:getContentOffset().x)
    t:release()
    data:release()
end)

test("a label item whose label was removed still sets its text", function()
    local l = label("short")
    local item = CCMenuItemLabel:create(l)
    item:retain()
    item:removeAllChildrenWithCleanup(true)
    bindtest.drain()
    collectgarbage("collect")
    item:setString("a longer text")
    eq("a longer text", tolua.cast(item:getLabel(), "CCLabelTTF"):getString())
    eq(l:getContentSize().width, item:getContentSize().width)
    item:setColor(ccc3(10, 20, 30))
    eq(10, l:getColor().r)
    item:setEnabled(false) item:setEnabled(true)
    item:selected() item:unselected() item:activate()
    -- The removed label can be set again and becomes a child again.
    item:setLabel(l)
    eq(item, l:getParent())
    l:retain()
    item:setLabel(label("other"))
    eq(nil, l:getParent())
    eq("other", tolua.cast(item:getLabel(), "CCLabelTTF"):getString())
    l:release()
    item:release()
end)

test("a sprite item whose images were removed still shows and hides them", function()
    local normal, selected, disabled = CCSprite:create(), CCSprite:create(), CCSprite:create()
    local item = CCMenuItemSprite:create(normal, selected, disabled)
    item:retain()
    item:removeAllChildrenWithCleanup(true)
    bindtest.drain()
    collectgarbage("collect")
    item:selected()
    eq(false, normal:isVisible()) eq(true, selected:isVisible())
    item:unselected()
    item:setEnabled(false)
    eq(true, disabled:isVisible()) eq(false, normal:isVisible())
    item:setEnabled(true)
    item:setOpacity(40)
    eq(40, selected:getOpacity())
    item:setNormalImage(CCSprite:create())
    item:setSelectedImage(nil)
    eq(nil, item:getSelectedImage())
    item:release()
end)

test("a render texture whose sprite was removed or replaced still draws", function()
    local rt = CCRenderTexture:create(8, 8)
    rt:retain()
    local s = rt:getSprite()
    rt:removeAllChildrenWithCleanup(true)
    bindtest.drain()
    collectgarbage("collect")
    eq(s, rt:getSprite())
    rt:beginWithClear(1, 0, 0, 1)
    rt:endToLua()
    eq(8, rt:getSprite():getTexture():getPixelsWide())
    rt:setSprite(CCSprite:create())
    bindtest.drain()
    rt:begin()
    rt:endToLua()
    rt:clear(0, 0, 0, 0)
    rt:release()
end)

test("a sprite outlives its batch node and the batch's old atlas", function()
    local s, tex, rt = textured()
    local batch = CCSpriteBatchNode:createWithTexture(tex, 4)
    batch:retain()
    local kept = CCSprite:createWithTexture(tex)
    kept:retain()
    batch:addChild(kept)
    -- A new atlas: the sprites draw into it, not into the released one.
    batch:setTextureAtlas(CCTextureAtlas:createWithTexture(tex, 4))
    bindtest.drain()
    kept:setOpacity(100)
    kept:setPosition(3, 4)
    batch:visit()
    -- The batch goes; the sprite it held draws on its own.
    batch:release()
    bindtest.drain()
    collectgarbage("collect")
    kept:setOpacity(50)
    kept:setColor(ccc3(1, 2, 3))
    kept:setTextureRect(CCRectMake(0, 0, 4, 4))
    eq(50, kept:getOpacity())
    local n = CCNode:create()
    n:addChild(kept)
    n:visit()
    kept:release()
    rt:release()
    eq(s, s)
end)

-- ---- engine paths that call scripts

test("an exit handler that removes its parent's parent during removeAllChildren", function()
    local _, holder = stage()
    local panel = CCNode:create()
    holder:addChild(panel)
    local child = CCNode:create()
    panel:addChild(child)
    local exits = 0
    child:registerScriptHandler(function(event)
        if event.name == "exit" then
            exits = exits + 1
            holder:removeChild(panel, true)
        end
    end)
    bindtest.drain()
    panel:removeAllChildrenWithCleanup(true)
    bindtest.drain()
    eq(true, exits >= 1)
    eq(0, holder:getChildrenCount())
end)

test("an exit handler that removes the batch node its sprite leaves", function()
    local _, holder = stage()
    local s, tex, rt = textured()
    local batch = CCSpriteBatchNode:createWithTexture(tex, 4)
    holder:addChild(batch)
    local sprite = CCSprite:createWithTexture(tex)
    batch:addChild(sprite)
    sprite:registerScriptHandler(function(event)
        if event.name == "exit" then holder:removeAllChildrenWithCleanup(true) end
    end)
    bindtest.drain()
    batch:removeAllChildrenWithCleanup(true)
    bindtest.drain()
    eq(0, holder:getChildrenCount())
    rt:release()
    eq(s, s)
end)

test("an edit field whose handler removes it on return gets no more calls", function()
    local _, holder = stage()
    local edit = CEdit:create("name", "Arial", 12)
    holder:addChild(edit)
    local events = {}
    edit:registerScriptHandler(function(event)
        events[#events + 1] = event
        if #events == 1 then holder:removeChild(edit, true) end
    end)
    bindtest.drain()
    edit:onTextFieldDetachWithIME(edit)
    bindtest.drain()
    eq(2, #events, "return and end are both reported")
    eq(0, holder:getChildrenCount())
end)

test("an edit field whose handler removes it while the keyboard closes", function()
    local _, holder = stage()
    local edit = CEdit:create("name", "Arial", 12)
    holder:addChild(edit)
    local closing = false
    edit:registerScriptHandler(function()
        if closing then holder:removeAllChildrenWithCleanup(true) end
    end)
    bindtest.drain()
    edit:openIME()
    closing = true
    edit:closeIME()
    bindtest.drain()
    eq(0, holder:getChildrenCount())
end)

test("a rich text whose animation source removes the displayer", function()
    local _, holder = stage()
    local v = CRichDisplayer:create(CCSizeMake(200, 100))
    holder:addChild(v)
    bindtest.drain()
    _G.ResourceManager_createEffectAnimation = function()
        holder:removeAllChildrenWithCleanup(true)
        local frames = CCArray:create()
        for i = 0, 1 do
            frames:addObject(CCSpriteFrame:create("none.png", CCRectMake(16 * i, 0, 16, 12)))
        end
        return CCAnimate:create(CCAnimation:createWithSpriteFrames(frames, 0.1))
    end
    v:addXMLString("<animation name='fire'/><animation name='smoke'/>")
    _G.ResourceManager_createEffectAnimation = nil
    eq(0, holder:getChildrenCount())
    bindtest.drain()
end)

-- A table over three nodes in a running scene; every node gets the handler.
local function table_over_nodes(holder, handler)
    local data = MyTableViewData:create()
    data:retain()
    local list = CCArray:create()
    for _ = 1, 3 do
        local node = CCNode:create()
        node:setContentSize(CCSize(20, 20))
        node:registerScriptHandler(handler)
        list:addObject(node)
    end
    data:setNodeList(list)
    local t = MyTableView:create(data:getCCTableViewDataSource(), CCSize(60, 20))
    holder:addChild(t)
    bindtest.drain()
    return t, data
end

test("a table view whose cell's node removes the table as it enters", function()
    local _, holder = stage()
    local armed = false
    local t, data = table_over_nodes(holder, function(event)
        if armed and event.name == "enter" then
            armed = false
            holder:removeAllChildrenWithCleanup(true)
        end
    end)
    armed = true
    t:reloadData()
    bindtest.drain()
    eq(0, holder:getChildrenCount())
    eq(false, armed, "the handler ran")
    data:release()
end)

-- An edit box does not keep its delegate alive: a delegate that goes
-- leaves its boxes without one, and boxes that are each other's delegate,
-- or a box whose delegate is the box it sits in, are freed once dropped.
test("an edit box whose delegate box goes reports to nobody", function()
    local function bg() return CCScale9Sprite:create() end
    local a = MyCCEditBox:create(CCSizeMake(100, 30), bg(), bg())
    a:retain()
    local b = MyCCEditBox:create(CCSizeMake(100, 30), bg(), bg())
    b:retain()
    local got = {}
    b:registerScriptHandler(function(e) got[#got + 1] = e end)
    a:setDelegate(b.__CCEditBoxDelegate__)
    -- While the other box lives it hears a's editing.
    a:touchDownAction(a, 32)
    a:onExit()
    eq("0 1 3", table.concat(got, " "), "the other box reports")
    b:release()
    bindtest.drain()
    collectgarbage("collect")
    expect_error("invalid 'self'", b.getMaxLength, b)
    -- Gone, it is nobody's delegate any more: a's editing reaches no one
    -- (a freed delegate read here stops a sanitizer run).
    a:touchDownAction(a, 32)
    a:onExit()
    eq("0 1 3", table.concat(got, " "))
    a:release()
end)

test("edit boxes that are each other's delegate are freed when dropped", function()
    local function bg() return CCScale9Sprite:create() end
    local function box() return MyCCEditBox:create(CCSizeMake(100, 30), bg(), bg()) end
    local shapes = {
        {"each other's delegate", function()
            local a, b = box(), box()
            a:setDelegate(b.__CCEditBoxDelegate__)
            b:setDelegate(a.__CCEditBoxDelegate__)
            return {a, b}
        end},
        {"a box inside the box that is its delegate", function()
            local outer, inner = box(), box()
            inner:setDelegate(outer.__CCEditBoxDelegate__)
            outer:addChild(inner)
            return {outer, inner}
        end},
        {"in a running scene, each other's delegate", function()
            local _, holder = stage()
            local a, b = box(), box()
            a:setDelegate(b.__CCEditBoxDelegate__)
            b:setDelegate(a.__CCEditBoxDelegate__)
            holder:addChild(a)
            holder:addChild(b)
            bindtest.drain()
            holder:removeFromParentAndCleanup(true)
            return {a, b}
        end},
    }
    for _, shape in ipairs(shapes) do
        local boxes = shape[2]()
        bindtest.drain()
        collectgarbage("collect")
        for i, h in ipairs(boxes) do
            local ok, err = pcall(h.getMaxLength, h)
            eq(false, ok, shape[1] .. ": box " .. i .. " is freed")
            eq(true, string.find(tostring(err), "invalid 'self'", 1, true) ~= nil, tostring(err))
        end
    end
end)

-- A container made over the first of two new children of the class, with
-- the second added by the member named add; gives the container and the
-- first child.
local function firstOfTwo(class, make, add)
    return function()
        local first, second = class:create(), class:create()
        local container = make(first)
        container[add](container, second)
        return container, first
    end
end

-- A container in a running scene whose child, on entering or leaving it as
-- the container switches, removes the container. Each row: the container
-- and the child that gets the handler (build), or a child made after the
-- drain (newChild) for one that the switch adds; the event; the switch; and
-- how often the handler runs (exactly once, or at least once).
local SWITCHES = {
    {"an enter handler that removes the sprite it is added to",
     build = function() return CCSprite:create() end,
     newChild = function() return CCNode:create() end,
     event = "enter",
     switch = function(s, c) s:addChild(c) end,
     exactly = 1},
    {"a toggle whose leaving item removes the toggle",
     build = firstOfTwo(CCMenuItemImage, function(a) return CCMenuItemToggle:create(a) end, "addSubItem"),
     event = "exit",
     switch = function(t) t:setSelectedIndex(1) end},
    {"a multiplex whose leaving layer removes the multiplex",
     build = firstOfTwo(CCLayer, function(l) return CCLayerMultiplex:createWithLayer(l) end, "addLayer"),
     event = "exit",
     switch = function(m) m:switchTo(1) end},
}

for _, row in ipairs(SWITCHES) do
    test(row[1], function()
        local _, holder = stage()
        local container, child = row.build()
        holder:addChild(container)
        bindtest.drain()
        if row.newChild then child = row.newChild() end
        local ran = 0
        child:registerScriptHandler(function(event)
            if event.name == row.event then
                ran = ran + 1
                holder:removeAllChildrenWithCleanup(true)
            end
        end)
        row.switch(container, child)
        if row.exactly then
            eq(row.exactly, ran, "the handler ran")
        else
            eq(true, ran >= 1, "the handler ran")
        end
        eq(0, holder:getChildrenCount())
        bindtest.drain()
    end)
end
