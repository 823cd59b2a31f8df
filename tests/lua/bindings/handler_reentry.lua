-- Handlers that call back into the object that is running them: a layer's
-- exit handler that switches its multiplex again, a toggle's sub-item that
-- selects another one while it leaves, item images and labels replaced from
-- their own enter and exit handlers, observers that change the list being
-- posted, controls whose handlers remove the control. Each case drains the
-- autorelease pool afterwards and uses the objects again, so a freed object
-- read stops the run under the address sanitizer.

bindtest.gl()

-- A running scene with one holder node that only the scene holds.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or ""
local stage = dofile(here .. "../shared/stage.lua")

local function onEvent(node, name, fn)
    node:registerScriptHandler(function(e)
        if e == name or (type(e) == "table" and e.name == name) then fn() end
    end)
end

-- The numbers of a node's children, in child order: the cases number their
-- nodes 1, 2, 3 by tag (layers) or by width in tens (toggle items, which the
-- toggle tags), so that a handle of a node that was freed is never touched.
local function shown(parent, byWidth)
    local out = {}
    local children = parent:getChildren()
    for i = 0, (children and children:count() or 0) - 1 do
        local c = tolua.cast(children:objectAtIndex(i), "CCNode")
        out[#out + 1] = tostring(byWidth and math.floor(c:getContentSize().width / 10) or c:getTag())
    end
    return table.concat(out, " ")
end

local function tagged(make)
    local list = {}
    for i = 1, 3 do
        list[i] = make(i)
        list[i]:setTag(i)
    end
    return list
end

-- ---- multiplex

-- Each case: the outer call, the call the first layer's exit handler makes on
-- the same multiplex, the layer shown afterwards and the slots left, as the
-- layer each slot shows when switched to ("-": an emptied slot, refused).
local multiplexCases = {
    {outer = "switchToAndReleaseMe", to = 1, inner = "switchToAndReleaseMe", innerTo = 2,
     shown = "3", slots = "- 2 3"},
    {outer = "switchTo", to = 1, inner = "switchTo", innerTo = 2, shown = "3", slots = "1 2 3"},
    {outer = "switchTo", to = 1, inner = "switchToAndReleaseMe", innerTo = 2,
     shown = "3", slots = "- 2 3"},
    {outer = "switchToAndReleaseMe", to = 1, inner = "switchTo", innerTo = 2,
     shown = "3", slots = "- 2 3"},
    -- the handler asks for the layer that is being switched to
    {outer = "switchToAndReleaseMe", to = 1, inner = "switchTo", innerTo = 1,
     shown = "2", slots = "- 2 3"},
    -- the handler switches back to the layer that is leaving: it stays, and
    -- the outer call does not release the layer shown
    {outer = "switchTo", to = 1, inner = "switchTo", innerTo = 0, shown = "1", slots = "1 2 3"},
    {outer = "switchToAndReleaseMe", to = 1, inner = "switchTo", innerTo = 0,
     shown = "1", slots = "1 2 3"},
}

test("a layer's exit handler that switches its multiplex again", function()
    for i, c in ipairs(multiplexCases) do
        local _, holder = stage()
        local layers = tagged(function() return CCLayer:create() end)
        local m = CCLayerMultiplex:create(layers[1])
        m:addLayer(layers[2]) m:addLayer(layers[3])
        holder:addChild(m)
        local calls, armed = 0, true
        onEvent(layers[1], "exit", function()
            if not armed then return end
            armed = false
            calls = calls + 1
            m[c.inner](m, c.innerTo)
        end)
        bindtest.drain()
        m[c.outer](m, c.to)
        bindtest.drain()
        collectgarbage("collect")
        local why = "case " .. i
        eq(1, calls, why)
        eq(c.shown, shown(m), why)
        local slots = {}
        for k = 0, 2 do
            local before = shown(m)
            m:switchTo(k)
            local now = shown(m)
            slots[#slots + 1] = (now == before and now ~= tostring(k + 1)) and "-" or now
        end
        eq(c.slots, table.concat(slots, " "), why)
        holder:removeAllChildrenWithCleanup(true)
        bindtest.drain()
    end
end)

test("an entering layer that switches its multiplex on", function()
    local _, holder = stage()
    local layers = tagged(function() return CCLayer:create() end)
    local m = CCLayerMultiplex:create(layers[1])
    m:addLayer(layers[2]) m:addLayer(layers[3])
    holder:addChild(m)
    local calls = 0
    onEvent(layers[2], "enter", function()
        calls = calls + 1
        m:switchToAndReleaseMe(2)
    end)
    bindtest.drain()
    m:switchTo(1)
    bindtest.drain()
    collectgarbage("collect")
    eq(1, calls)
    eq("3", shown(m))
    m:switchTo(1)
    eq("3", shown(m), "the layer that switched on is released")
    m:switchTo(0)
    eq("1", shown(m))
end)

-- ---- toggle

local function subItem(i)
    local n = CCNode:create()
    n:setContentSize(CCSizeMake(10 * (i or 1), 10))
    return CCMenuItemSprite:create(n, nil)
end

-- The call the first sub-item's exit handler makes while setSelectedIndex(1)
-- (or activate) runs, and the sub-item shown afterwards.
local toggleCases = {
    {outer = "setSelectedIndex", inner = 2, shown = "3", index = 2},
    {outer = "setSelectedIndex", inner = 1, shown = "2", index = 1},
    {outer = "setSelectedIndex", inner = 0, shown = "1", index = 0},
    {outer = "activate", inner = 2, shown = "3", index = 2},
    {outer = "activate", inner = 0, shown = "1", index = 0},
}

test("a toggle's sub-item that selects another one while it leaves", function()
    for i, c in ipairs(toggleCases) do
        local _, holder = stage()
        local items = tagged(subItem)
        local t = CCMenuItemToggle:create(items[1])
        t:addSubItem(items[2]) t:addSubItem(items[3])
        local menu = CCMenu:create()
        menu:addChild(t)
        holder:addChild(menu)
        local calls, taps, armed = 0, 0, true
        onEvent(items[1], "exit", function()
            if not armed then return end
            armed = false
            calls = calls + 1
            t:setSelectedIndex(c.inner)
        end)
        t:registerScriptTapHandler(function() taps = taps + 1 end)
        bindtest.drain()
        if c.outer == "activate" then t:activate() else t:setSelectedIndex(1) end
        bindtest.drain()
        collectgarbage("collect")
        local why = "case " .. i
        eq(1, calls, why)
        eq(c.shown, shown(t, true), why)
        eq(c.index, t:getSelectedIndex(), why)
        eq(c.outer == "activate" and 1 or 0, taps, why)
        t:setSelectedIndex(c.index == 2 and 1 or 2)
        eq(1, t:getChildrenCount(), why)
        holder:removeAllChildrenWithCleanup(true)
        bindtest.drain()
    end
end)

test("a toggle whose sub-item removes the toggle while it is tapped", function()
    local _, holder = stage()
    local items = {subItem(), subItem()}
    local t = CCMenuItemToggle:create(items[1])
    t:addSubItem(items[2])
    local menu = CCMenu:create()
    menu:addChild(t)
    holder:addChild(menu)
    local taps = 0
    onEvent(items[1], "exit", function() menu:removeChild(t, true) end)
    t:registerScriptTapHandler(function() taps = taps + 1 end)
    bindtest.drain()
    t:activate()
    bindtest.drain()
    collectgarbage("collect")
    eq(0, menu:getChildrenCount())
    expect_error("invalid 'self'", t.getSelectedIndex, t)
end)

-- ---- table view

-- A running table of 100 x 80 over `count` nodes 40 high (tagged 0, 1, ...),
-- filled bottom up and scrolled to its start: cells 0, 1 and 2 are in sight.
local function tableStage(count)
    local _, holder = stage()
    local nodes = CCArray:create()
    for i = 1, count do
        local n = CCNode:create()
        n:setContentSize(CCSizeMake(100, 40))
        n:setTag(i - 1)
        nodes:addObject(n)
    end
    local data = MyTableViewData:create()
    data:setNodeList(nodes)
    local t = CCTableView:create(data:getCCTableViewDataSource(), CCSizeMake(100, 80), nil)
    holder:addChild(t)
    t:reloadData()
    t:setContentOffset(CCPointMake(0, 0))
    bindtest.drain()
    return t, nodes
end

-- The cells in the container as "index:node", the index read from the
-- cell's place, "-" for a cell without a node; sorted.
local function cells(t)
    local out = {}
    local ch = t:getContainer():getChildren()
    for i = 0, (ch and ch:count() or 0) - 1 do
        local c = tolua.cast(ch:objectAtIndex(i), "CCNode")
        local node = c:getChildrenCount() > 0 and tolua.cast(c:getChildren():objectAtIndex(0), "CCNode"):getTag() or "-"
        out[#out + 1] = math.floor(c:getPositionY() / 40 + 0.5) .. ":" .. node
    end
    table.sort(out)
    return table.concat(out, " ")
end

-- Each case: the node whose handler acts, its event, what the handler does
-- (once), the table call that runs it and the cells afterwards.
local tableCases = {
    {node = 1, event = "exit", act = "reloadData", call = "updateCellAtIndex", cells = "0:0 1:1 2:2"},
    {node = 1, event = "exit", act = "dropSource", call = "updateCellAtIndex", cells = "0:0 2:2"},
    {node = 1, event = "exit", act = "reloadData", call = "removeCellAtIndex", cells = "0:0 1:1 2:2"},
    -- the node leaves its cell for the inserted one; its handler fills the
    -- new index first
    {node = 1, event = "exit", act = "updateCell", call = "insertCellAtIndex", cells = "0:0 1:1 2:- 3:2"},
    -- without a data source the new cell cannot be placed: it is not shown
    {node = 1, event = "exit", act = "dropSource", call = "insertCellAtIndex", cells = "0:0 2:- 3:2"},
    -- the new cell is in the table when its node enters: removing it works
    {node = 1, event = "enter", act = "removeCell", call = "updateCellAtIndex", cells = "0:0 1:2"},
    {node = 1, event = "exit", act = "removeTable", call = "updateCellAtIndex", cells = ""},
    {node = 0, event = "exit", act = "reloadData", call = "reloadData", cells = "0:0 1:1 2:2"},
}

test("a table whose cells' nodes change it while they leave or enter", function()
    local failed = {}
    for i, c in ipairs(tableCases) do
      local ok, err = pcall(function()
        local t, nodes = tableStage(5)
        local why = "case " .. i
        eq("0:0 1:1 2:2", cells(t), why)
        local calls, armed = 0, true
        local node = tolua.cast(nodes:objectAtIndex(c.node), "CCNode")
        onEvent(node, c.event, function()
            if not armed then return end
            armed = false
            calls = calls + 1
            if c.act == "reloadData" then t:reloadData()
            elseif c.act == "dropSource" then t:setDataSource(nil)
            elseif c.act == "removeCell" then t:removeCellAtIndex(1)
            elseif c.act == "updateCell" then t:updateCellAtIndex(1)
            elseif c.act == "removeTable" then t:removeFromParentAndCleanup(true)
            end
        end)
        if c.call == "reloadData" then t:reloadData() else t[c.call](t, 1) end
        local seen = c.act == "removeTable" and "" or cells(t)
        bindtest.drain()
        collectgarbage("collect")
        eq(1, calls, why)
        eq(c.cells, seen, why)
        if c.act == "removeTable" then
            expect_error("invalid 'self'", t.reloadData, t)
        else
            eq(c.cells, cells(t), why)
            -- the table still fills
            t:reloadData()
        end
      end)
      if not ok then failed[#failed + 1] = tostring(err) end
    end
    eq("", table.concat(failed, "\n"))
end)

-- ---- notification centre

test("a notification handler that posts again, replaces itself or drops itself", function()
    local center = CCNotificationCenter:sharedNotificationCenter()
    local heard = {}
    local second = function(name) heard[#heard + 1] = "second:" .. name end
    center:registerScriptObserver(function(name)
        heard[#heard + 1] = name
        if name == "outer" then
            center:postNotification("inner")       -- heard at once, by this handler
            center:registerScriptObserver(second)  -- replaces this one for later posts
            center:postNotification("after")
        end
    end)
    center:postNotification("outer")
    eq("outer inner second:after", table.concat(heard, " "))
    center:registerScriptObserver(function(name)
        heard[#heard + 1] = "last:" .. name
        center:unregisterScriptObserver()
    end)
    center:postNotification("x")
    center:postNotification("y")
    collectgarbage("collect")
    eq("outer inner second:after last:x", table.concat(heard, " "))
end)

-- ---- controls

test("a control handler that unregisters another event's handler and removes its control", function()
    local _, holder = stage()
    local b = CCControlButton:create("OK", "Helvetica", 12)
    holder:addChild(b)
    local got = {}
    b:registerScriptTapHandler(function(e)
        got[#got + 1] = "down"
        b:unregisterScriptTapHandler(CCControlEventTouchUpInside)
        holder:removeChild(b, true)
    end, CCControlEventTouchDown)
    b:registerScriptTapHandler(function(e) got[#got + 1] = "up" end, CCControlEventTouchUpInside)
    bindtest.drain()
    b:sendActionsForControlEvents(CCControlEventTouchDown)
    bindtest.drain()
    collectgarbage("collect")
    eq("down", table.concat(got, " "))
    eq(0, holder:getChildrenCount())
    expect_error("invalid 'self'", b.sendActionsForControlEvents, b, CCControlEventTouchUpInside)
end)

-- ---- item images and labels

test("an item image's exit or enter handler that replaces the item's images", function()
    local _, holder = stage()
    local menu = CCMenu:create()
    holder:addChild(menu)
    local function image(w)
        local n = CCNode:create()
        n:setContentSize(CCSizeMake(w, 10))
        n:retain()
        return n
    end
    local item = CCMenuItemSprite:create(image(10), nil)
    menu:addChild(item)
    local a, b, c = item:getNormalImage(), image(20), image(30)
    onEvent(a, "exit", function() item:setNormalImage(c) end)
    bindtest.drain()
    item:setNormalImage(b)
    bindtest.drain()
    collectgarbage("collect")
    eq(30, item:getContentSize().width, "the image set last is the item's")
    eq(1, item:getChildrenCount())
    eq(30, item:getNormalImage():getContentSize().width)
    -- an entering image that replaces itself at once
    local d, e = image(40), image(50)
    onEvent(d, "enter", function() item:setNormalImage(e) end)
    item:setNormalImage(d)
    bindtest.drain()
    collectgarbage("collect")
    eq(1, item:getChildrenCount())
    eq(item:getNormalImage():getContentSize().width, item:getContentSize().width)
    eq(item:getNormalImage(), tolua.cast(item:getChildren():objectAtIndex(0), "CCNode"))
    for _, n in ipairs({a, b, c, d, e}) do n:release() end
end)

-- Three labels tagged 1, 2 and 3, retained (the caller releases them).
local function threeLabels()
    local labels = {}
    for tag = 1, 3 do
        labels[tag] = CCLabelTTF:create("label " .. tag, "Arial", 12)
        labels[tag]:setTag(tag)
        labels[tag]:retain()
    end
    return labels
end

-- The old label's exit handler sets a third label (that one is the item's),
-- or the new label's enter handler does (the new one is, set last): either
-- way the item ends with one label, the one it reports and forwards to.
test("a menu item label's exit or enter handler that sets another label", function()
    local rows = {
        {"exit", function(old, new) return old end, 3},
        {"enter", function(old, new) return new end, 2},
    }
    for _, row in ipairs(rows) do
        local event, watched, kept = row[1], row[2], row[3]
        local _, holder = stage()
        local menu = CCMenu:create()
        holder:addChild(menu)
        local labels = threeLabels()
        local item = CCMenuItemLabel:create(labels[1])
        menu:addChild(item)
        onEvent(watched(labels[1], labels[2]), event, function() item:setLabel(labels[3]) end)
        bindtest.drain()
        item:setLabel(labels[2])
        bindtest.drain()
        collectgarbage("collect")
        eq(1, item:getChildrenCount(), event)
        eq(kept, item:getLabel():getTag(), event)
        eq(labels[kept], tolua.cast(item:getChildren():objectAtIndex(0), "CCNode"), event)
        for tag = 1, 3 do
            eq(tag == kept and item or nil, labels[tag]:getParent(), event .. " " .. tag)
        end
        item:setString("changed")
        eq("changed", labels[kept]:getString(), event)
        holder:removeAllChildrenWithCleanup(true)
        for tag = 1, 3 do labels[tag]:release() end
        bindtest.drain()
    end
end)

-- A control button's old title whose exit handler sets a third title for the
-- same state: the third (set last) is the state's title, and the only one
-- of the three on the button.
test("a button's old title whose exit handler sets another title", function()
    local _, holder = stage()
    local titles = threeLabels()
    local button = CCControlButton:create(titles[1], CCScale9Sprite:create())
    holder:addChild(button)
    onEvent(titles[1], "exit", function() button:setTitleLabelForState(titles[3], CCControlStateNormal) end)
    bindtest.drain()
    button:setTitleLabelForState(titles[2], CCControlStateNormal)
    bindtest.drain()
    collectgarbage("collect")
    eq(3, button:getTitleLabelForState(CCControlStateNormal):getTag())
    for tag = 1, 3 do
        eq(tag == 3 and button or nil, titles[tag]:getParent(), "title " .. tag)
    end
    holder:removeAllChildrenWithCleanup(true)
    for tag = 1, 3 do titles[tag]:release() end
    bindtest.drain()
end)

-- ---- scroll view

test("a scroll view's old content whose exit handler sets another container", function()
    local _, holder = stage()
    local v = CCScrollView:create(CCSizeMake(100, 100))
    holder:addChild(v)
    local old = CCNode:create()
    v:getContainer():addChild(old)
    local inner, outer = CCNode:create(), CCNode:create()
    inner:retain() outer:retain()
    local calls = 0
    onEvent(old, "exit", function()
        calls = calls + 1
        v:setContainer(inner)
    end)
    bindtest.drain()
    v:setContainer(outer)
    bindtest.drain()
    collectgarbage("collect")
    eq(1, calls)
    eq(1, v:getChildrenCount(), "one container is shown")
    eq(inner, v:getContainer(), "the container set last")
    eq(v, inner:getParent())
    eq(nil, outer:getParent())
    -- and the view goes on with it
    v:setContainer(outer)
    eq(outer, v:getContainer())
    eq(1, v:getChildrenCount())
    inner:release() outer:release()
end)
