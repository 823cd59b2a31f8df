-- Handlers that change the object whose method runs them: enter and exit
-- handlers of children while their parent adds, removes, enters or leaves,
-- batch nodes and their sprites, the director's scene changes, call-function
-- actions and script timers. After the handler returns, the method goes on
-- from the state as it then is; each case checks that state and then uses
-- the objects again (a frame, a removal), which under the address sanitizer
-- stops on any freed object still reachable.

bindtest.gl()

-- The texture of a small render texture, new for each case (what the case
-- makes with it holds it).
local TEX

-- A running scene with one holder node that only the scene holds.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or ""
local sharedStage = dofile(here .. "../shared/stage.lua")
local function stage()
    local scene, holder = sharedStage()
    TEX = CCRenderTexture:create(16, 16):getSprite():getTexture()
    return scene, holder
end

local function sprite()
    return CCSprite:createWithTexture(TEX)
end

-- A batch node of room 4 in the holder of a new running scene.
local function stagedBatch()
    local _, holder = stage()
    local batch = CCSpriteBatchNode:createWithTexture(TEX, 4)
    holder:addChild(batch)
    return batch, holder
end

-- Objects a case looks at after the engine let go of them (or before it
-- took them): held until the case lets them go.
local held = {}
local function hold(o)
    o:retain()
    held[#held + 1] = o
    return o
end
local function letGo()
    for i = #held, 1, -1 do
        held[i]:release()
        held[i] = nil
    end
    bindtest.drain()
end

-- A handler that runs body(node) once, on the named event.
local function once(node, name, body)
    local ran = 0
    node:registerScriptHandler(function(event)
        if event.name == name then
            ran = ran + 1
            if ran == 1 then body(node) end
        end
    end)
    return function() return ran end
end

-- Counts the events a node gets, by name.
local function counting(node)
    local got = {enter = 0, exit = 0}
    node:registerScriptHandler(function(event) got[event.name] = got[event.name] + 1 end)
    return got
end

-- The atlas of a batch node agrees with its sprites: as many quads as
-- descendants, each descendant at its own index and in this batch.
local function checkAtlas(batch, expected)
    local d = batch:getDescendants()
    eq(expected, d:count(), "descendants")
    eq(expected, batch:getTextureAtlas():getTotalQuads(), "quads")
    for i = 0, d:count() - 1 do
        local s = tolua.cast(d:objectAtIndex(i), "CCSprite")
        eq(batch, s:getBatchNode(), "descendant " .. i .. " is in the batch")
        eq(i, s:getAtlasIndex(), "descendant " .. i .. " sits at its index")
    end
end

-- ---- the children of a node while it enters and leaves

test("a child whose exit handler removes its own ancestor gets one exit", function()
    -- Each row removes the child in another way; the handler removes the
    -- panel that holds the child from the holder.
    local ROWS = {
        {"the parent removes all its children", function(panel, child) panel:removeAllChildrenWithCleanup(true) end},
        {"the parent removes the child", function(panel, child) panel:removeChild(child, true) end},
        {"the child removes itself", function(panel, child) child:removeFromParentAndCleanup(true) end},
        {"the holder removes the panel", function(panel, child, holder) holder:removeChild(panel, true) end},
    }
    for _, row in ipairs(ROWS) do
        local _, holder = stage()
        local panel, child = CCNode:create(), hold(CCNode:create())
        holder:addChild(panel)
        panel:addChild(child)
        local exits = 0
        child:registerScriptHandler(function(event)
            if event.name == "exit" then
                exits = exits + 1
                holder:removeChild(panel, true)
            end
        end)
        bindtest.drain()
        row[2](panel, child, holder)
        eq(1, exits, row[1])
        eq(0, holder:getChildrenCount(), row[1])
        eq(false, child:isRunning(), row[1])
        letGo()
    end
end)

test("a node that a child's exit handler puts in another running parent keeps its children running", function()
    local _, holder = stage()
    local node, first, second = CCNode:create(), CCNode:create(), CCNode:create()
    local other = CCNode:create()
    holder:addChild(node)
    holder:addChild(other)
    node:addChild(first)
    node:addChild(second)
    local ran = once(first, "exit", function()
        node:removeFromParentAndCleanup(false)
        other:addChild(node)
    end)
    bindtest.drain()
    hold(node)
    holder:removeChild(node, false)
    eq(1, ran(), "the handler ran")
    eq(other, node:getParent())
    eq(true, node:isRunning())
    eq(true, first:isRunning(), "the child whose handler moved it")
    eq(true, second:isRunning(), "the child after it")
    letGo()
end)

test("a child that a sibling's enter handler adds while the parent enters enters too", function()
    local _, holder = stage()
    local panel, first, second = hold(CCNode:create()), CCNode:create(), CCNode:create()
    panel:addChild(first)
    panel:addChild(second)
    local late = hold(CCNode:create())
    local lateEvents = counting(late)
    once(first, "enter", function() panel:addChild(late) end)
    bindtest.drain()
    holder:addChild(panel)
    eq(true, late:isRunning(), "the late child runs with its parent")
    eq(1, lateEvents.enter)
    eq(3, panel:getChildrenCount())
    -- It leaves with its parent like the others.
    holder:removeChild(panel, true)
    eq(false, late:isRunning())
    eq(1, lateEvents.exit)
    letGo()
end)

-- Node kinds that keep children and enter them: each row makes the panel
-- and a child of the kind it takes.
local PANELS = {
    {"a node", function() return CCNode:create() end, function() return CCNode:create() end},
    {"a touch layer", function()
        local l = CCLayer:create()
        l:setTouchEnabled(true)
        return l
    end, function() return CCNode:create() end},
    {"a menu", function() return CCMenu:create() end, function() return CCMenuItemImage:create() end},
    {"a sprite", function() return sprite() end, function() return sprite() end},
    {"a sprite batch node", function() return CCSpriteBatchNode:createWithTexture(TEX, 4) end, function() return sprite() end},
}

-- Ways the first child's enter handler takes the entering panel away: each
-- row does it and says whether the panel ends on the stage.
local TAKEN = {
    {"removes it", function(panel) panel:removeFromParentAndCleanup(false) end, false},
    {"removes it with cleanup", function(panel, holder) holder:removeChild(panel, true) end, false},
    {"moves it to another running parent", function(panel, holder, other)
        panel:removeFromParentAndCleanup(false)
        other:addChild(panel)
    end, true},
}

for _, taken in ipairs(TAKEN) do
    test("a panel that its child's enter handler " .. taken[1] .. " while it enters", function()
        for _, row in ipairs(PANELS) do
            local what = row[1] .. ", " .. taken[1]
            local _, holder = stage()
            local other = CCNode:create()
            holder:addChild(other)
            local panel = hold(row[2]())
            local first, second = hold(row[3]()), hold(row[3]())
            panel:addChild(first)
            panel:addChild(second)
            local panelEvents, secondEvents = counting(panel), counting(second)
            local firstEvents = {enter = 0, exit = 0}
            first:registerScriptHandler(function(event)
                firstEvents[event.name] = firstEvents[event.name] + 1
                if event.name == "enter" and firstEvents.enter == 1 then
                    taken[2](panel, holder, other)
                end
            end)
            bindtest.drain()
            holder:addChild(panel)
            local staged = taken[3]
            eq(staged, panel:isRunning(), what .. ": the panel")
            eq(staged, first:isRunning(), what .. ": the child whose handler took it")
            eq(staged, second:isRunning(), what .. ": the child after it")
            -- Each node entered once at most, and left once for each time it
            -- entered while off the stage.
            eq(staged and 1 or 0, panelEvents.enter, what .. ": panel enters")
            eq(0, panelEvents.exit, what .. ": panel exits")
            eq(staged and 1 or 0, secondEvents.enter, what .. ": second child enters")
            eq(1, firstEvents.enter, what .. ": first child enters")
            eq(staged and 0 or 1, firstEvents.exit, what .. ": first child exits")
            -- The panel joins and leaves the stage again as any node does.
            if not staged then
                holder:addChild(panel)
            end
            eq(true, panel:isRunning(), what .. ": added again")
            eq(true, second:isRunning(), what .. ": added again")
            panel:removeFromParentAndCleanup(true)
            eq(false, panel:isRunning(), what .. ": removed at last")
            eq(false, first:isRunning(), what .. ": removed at last")
            letGo()
        end
    end)
end

test("a child that an exit handler adds while the parent leaves stays out of the stage", function()
    local _, holder = stage()
    local panel, first = hold(CCNode:create()), CCNode:create()
    holder:addChild(panel)
    panel:addChild(first)
    local late = hold(CCNode:create())
    local lateEvents = counting(late)
    once(first, "exit", function() panel:addChild(late) end)
    bindtest.drain()
    holder:removeChild(panel, false)
    eq(false, late:isRunning())
    eq(0, lateEvents.enter)
    eq(0, lateEvents.exit)
    -- Entering again takes every child along once.
    holder:addChild(panel)
    eq(true, late:isRunning())
    eq(1, lateEvents.enter)
    letGo()
end)

-- While a node removes all its children, a child that has left (its exit
-- handler ran) waits in the node's array until the walk is over: the
-- handlers of the children after it may take it elsewhere, put the node
-- below it, add it back, or draw the node. The node never becomes its own
-- ancestor, and the child ends up in one place.
test("a child that has left a parent removing all its children, moved by a later sibling's handler", function()
    local ROWS = {
        {"the node goes below the child", function(panel, first, holder)
            holder:removeChild(panel, false)
            return pcall(first.addChild, first, panel)
        end, false, nil},
        {"the child goes elsewhere and the node below it", function(panel, first, holder)
            local other = CCNode:create()
            holder:addChild(other)
            other:addChild(first)
            holder:removeChild(panel, false)
            return pcall(first.addChild, first, panel)
        end, true, "other"},
        {"the child goes to the scene, which goes below it", function(panel, first, holder, scene)
            scene:addChild(first)
            return pcall(first.addChild, first, scene)
        end, false, "scene"},
        {"the child comes back to the node", function(panel, first)
            return pcall(panel.addChild, panel, first)
        end, true, "panel"},
    }
    for _, row in ipairs(ROWS) do
        local scene, holder = stage()
        local panel, first, second = hold(CCNode:create()), hold(CCNode:create()), hold(CCNode:create())
        holder:addChild(panel)
        panel:addChild(first)
        panel:addChild(second)
        local added, err
        local ran = once(second, "exit", function()
            added, err = row[2](panel, first, holder, scene)
            -- The node is drawn in the middle of its removal (unless it is
            -- below itself, which the checks after report).
            if added == row[3] then
                panel:visit()
                bindtest.frame()
            end
        end)
        bindtest.drain()
        panel:removeAllChildrenWithCleanup(true)
        eq(1, ran(), row[1])
        eq(row[3], added, row[1] .. ": added")
        if not row[3] then
            assert(tostring(err):find("a node cannot be added below itself", 1, true), row[1] .. ": " .. tostring(err))
        end
        -- Where the child is now, and that it is there once.
        local parent = first:getParent()
        if row[4] == nil then
            eq(nil, parent, row[1])
        else
            local expected = ({other = nil, scene = scene, panel = panel})[row[4]]
            if expected then eq(expected, parent, row[1]) else assert(parent ~= nil, row[1]) end
            local count = 0
            local children = parent:getChildren()
            for i = 0, children:count() - 1 do
                if tolua.cast(children:objectAtIndex(i), "CCNode") == first then count = count + 1 end
            end
            eq(1, count, row[1] .. ": held once")
        end
        eq(row[4] == "panel" and 1 or 0, panel:getChildrenCount(), row[1])
        eq(nil, second:getParent(), row[1])
        if row[4] == "other" then eq(first, panel:getParent(), row[1]) end
        bindtest.frame()
        panel:removeFromParentAndCleanup(true)
        first:removeFromParentAndCleanup(true)
        bindtest.frame()
        letGo()
    end
end)

-- ---- batch nodes

test("a batch node whose sprite's exit handler adds a sprite to the same batch", function()
    local batch = stagedBatch()
    local leaving, other = hold(sprite()), hold(sprite())
    batch:addChild(leaving)
    batch:addChild(other)
    local added = hold(sprite())
    added:setPosition(5, 6)
    once(leaving, "exit", function() batch:addChild(added, 2) end)
    bindtest.drain()
    bindtest.frame()
    batch:removeAllChildrenWithCleanup(true)
    eq(1, batch:getChildrenCount(), "the added sprite stays")
    eq(added, tolua.cast(batch:getChildren():objectAtIndex(0), "CCSprite"))
    checkAtlas(batch, 1)
    eq(nil, leaving:getBatchNode())
    eq(nil, other:getBatchNode())
    bindtest.drain()
    collectgarbage("collect")
    -- The next frames sort and draw the batch; the sprite can be moved,
    -- reordered and removed.
    batch:addChild(sprite(), -1)
    bindtest.frame()
    checkAtlas(batch, 2)
    eq(1, added:getAtlasIndex())
    added:setPosition(7, 8)
    batch:reorderChild(added, -5)
    bindtest.frame()
    eq(0, added:getAtlasIndex())
    batch:removeChild(added, true)
    checkAtlas(batch, 1)
    batch:removeAllChildrenWithCleanup(true)
    checkAtlas(batch, 0)
    bindtest.frame()
    letGo()
end)

test("a batch node whose sprite's exit handler removes another sprite of the batch", function()
    local batch = stagedBatch()
    local a, b, c = sprite(), sprite(), hold(sprite())
    batch:addChild(a) batch:addChild(b) batch:addChild(c)
    once(a, "exit", function() batch:removeChild(c, true) end)
    bindtest.drain()
    batch:removeAllChildrenWithCleanup(true)
    eq(0, batch:getChildrenCount())
    checkAtlas(batch, 0)
    eq(nil, c:getParent())
    bindtest.frame()
    letGo()
end)

test("a batched sprite whose child's exit handler adds a child to it", function()
    local batch = stagedBatch()
    -- Two like parents at the same place: one gets its child in the handler,
    -- the other the usual way; both children must be drawn alike.
    local parent, twin = sprite(), sprite()
    parent:setPosition(100, 50) twin:setPosition(100, 50)
    batch:addChild(parent)
    batch:addChild(twin)
    local leaving = sprite()
    parent:addChild(leaving)
    local added, reference = hold(sprite()), hold(sprite())
    added:setPosition(3, 4) reference:setPosition(3, 4)
    once(leaving, "exit", function() parent:addChild(added) end)
    bindtest.drain()
    parent:removeAllChildrenWithCleanup(true)
    twin:addChild(reference)
    eq(1, parent:getChildrenCount())
    eq(batch, added:getBatchNode())
    checkAtlas(batch, 4)
    bindtest.frame()
    eq(reference:getQuad().bl.vertices.x, added:getQuad().bl.vertices.x, "placed below its parent")
    eq(reference:getQuad().tr.vertices.y, added:getQuad().tr.vertices.y)
    -- It follows its parent.
    parent:setPosition(200, 50) twin:setPosition(200, 50)
    bindtest.frame()
    eq(reference:getQuad().bl.vertices.x, added:getQuad().bl.vertices.x, "follows its parent")
    parent:removeChild(added, true)
    checkAtlas(batch, 3)
    letGo()
end)

test("a batched sprite whose child's exit handler removes another child", function()
    local batch = stagedBatch()
    local parent, a, b = sprite(), sprite(), sprite()
    batch:addChild(parent)
    parent:addChild(a)
    parent:addChild(b)
    once(a, "exit", function() parent:removeChild(b, true) end)
    bindtest.drain()
    parent:removeAllChildrenWithCleanup(true)
    eq(0, parent:getChildrenCount())
    checkAtlas(batch, 1)
    bindtest.frame()
end)

-- A batch node drawn by the exit handler of a sprite that is leaving it (or
-- leaving a batched sprite): the leaving sprite has left the atlas, the
-- batch sorts and places the sprites still in it. Each row: what the leaving
-- sprite is a child of, and how it leaves.
for _, row in ipairs({
    {"the batch node", function(batch, parent, leaving) batch:removeChild(leaving, true) end},
    {"the batch node, by its index", function(batch, parent, leaving) batch:removeChildAtIndex(0, true) end},
    {"a batched sprite", function(batch, parent, leaving) parent:removeChild(leaving, true) end, true},
    {"a batched sprite that leaves with it", function(batch, parent, leaving) batch:removeChild(parent, true) end, true},
}) do
    local where, leave, underSprite = row[1], row[2], row[3]
    test("a sprite leaving " .. where .. " whose exit handler draws the batch", function()
        local batch = stagedBatch()
        local parent = hold(sprite())
        local leaving, stays = hold(sprite()), sprite()
        if underSprite then
            batch:addChild(parent)
            parent:addChild(leaving)
            parent:addChild(stays)
        else
            batch:addChild(leaving)
            batch:addChild(stays)
            batch:addChild(parent)
        end
        stays:setPosition(7, 9)
        local ran = once(leaving, "exit", function()
            -- Order and places both wait for this draw.
            batch:reorderChild(underSprite and parent or stays, -1)
            stays:setPosition(8, 9)
            batch:visit()
        end)
        bindtest.drain()
        leave(batch, parent, leaving)
        eq(1, ran(), "the handler ran")
        eq(nil, leaving:getBatchNode())
        local expected = (underSprite and where:find("leaves with it")) and 0 or 2
        checkAtlas(batch, expected)
        bindtest.frame()
        checkAtlas(batch, expected)
        if expected > 0 then
            eq(batch, stays:getBatchNode())
        end
        letGo()
    end)
end

-- A slot that retains what it holds takes a new value while the old one
-- holds the slot's owner's last reference: releasing the old value frees the
-- owner, whose clean-up must not release the old value a second time. Each
-- row: the owner, how the old value comes to hold it, and how the slot
-- takes a new value.
for _, row in ipairs({
    {"a node's user object", function()
        local owner, n = CCNode:create(), CCNode:create()
        owner:addChild(n)
        n:setUserObject(owner)
        return n, function() n:setUserObject(CCNode:create()) end
    end},
    {"a targeted action's forced target", function()
        local target = CCNode:create()
        local a = CCTargetedAction:create(target, CCDelayTime:create(1))
        target:setUserObject(a)
        return a, function() a:setForcedTarget(CCNode:create()) end
    end},
}) do
    test(row[1] .. " replaced while the old value holds the owner's last reference", function()
        local owner, replace = row[2]()
        bindtest.drain()
        replace()
        bindtest.drain()
        collectgarbage("collect")
    end)
end

-- A node whose enter handler removes it as it is added to a running
-- container. Each row: the container (made in the holder; with the batch
-- node that draws it, for a batched sprite), a new child, how it is added,
-- and what the container draws afterwards.
local function particles()
    local p = CCParticleSystemQuad:create()
    p:setTotalParticles(4)
    p:setTexture(TEX)
    return p
end

local ENTER_REMOVES = {
    {"a sprite batch node", function(holder)
        local b = CCSpriteBatchNode:createWithTexture(TEX, 4)
        holder:addChild(b)
        return b, b
    end, sprite},
    {"a sprite in a batch node", function(holder)
        local batch = CCSpriteBatchNode:createWithTexture(TEX, 4)
        holder:addChild(batch)
        local s = sprite()
        batch:addChild(s)
        return s, batch
    end, sprite},
    {"a particle batch node", function(holder)
        local b = CCParticleBatchNode:createWithTexture(TEX, 4)
        holder:addChild(b)
        return b
    end, particles},
    {"a parallax node", function(holder)
        local p = CCParallaxNode:create()
        holder:addChild(p)
        return p
    end, function() return CCNode:create() end,
     add = function(p, c) p:addChild(c, 1, ccp(0.5, 0.5), ccp(0, 0)) end},
    {"a plain node", function(holder)
        local n = CCNode:create()
        holder:addChild(n)
        return n
    end, function() return CCNode:create() end},
}

for _, row in ipairs(ENTER_REMOVES) do
    for _, how in ipairs({"removeChild", "removeFromParent"}) do
        test("an enter handler that removes its node as it joins " .. row[1] .. " (" .. how .. ")", function()
            local _, holder = stage()
            local container, batch = row[2](holder)
            local child = hold(row[3]())
            local ran = once(child, "enter", function()
                if how == "removeChild" then container:removeChild(child, true)
                else child:removeFromParentAndCleanup(true) end
            end)
            bindtest.drain()
            local add = row.add or function(c, n) c:addChild(n) end
            local quads = batch and batch:getTextureAtlas():getTotalQuads()
            add(container, child)
            eq(1, ran(), "the handler ran")
            eq(0, container:getChildrenCount())
            eq(nil, child:getParent())
            eq(false, child:isRunning())
            if batch then
                checkAtlas(batch, quads)
                eq(nil, tolua.cast(child, "CCSprite"):getBatchNode())
            end
            bindtest.drain()
            bindtest.frame()
            -- The container takes a child again and draws it.
            local again = row[3]()
            add(container, again)
            eq(1, container:getChildrenCount())
            if batch then checkAtlas(batch, quads + 1) end
            bindtest.frame()
            letGo()
        end)
    end
end

-- ---- the director's scene changes

-- The running scene with a node that runs an endless action; the node's
-- exit handler asks the director for another scene change (once) while the
-- director switches from this scene to the next.
local director = CCDirector:sharedDirector()

local SCENE_CHANGES = {
    {"pushes a scene", function(other) director:pushScene(other) end,
     running = "other", cleaned = true, below = "next"},
    {"replaces the scene again", function(other) director:replaceScene(other) end,
     running = "other", cleaned = true},
}

for _, row in ipairs(SCENE_CHANGES) do
    test("an exit handler that " .. row[1] .. " while the director replaces its scene", function()
        local leaving = bindtest.scene()
        bindtest.runScene(leaving)
        leaving:retain()
        local n = CCNode:create()
        n:retain()
        leaving:addChild(n)
        n:runAction(CCRepeatForever:create(CCRotateBy:create(1, 90)))
        local scenes = {next = hold(bindtest.scene()), other = hold(bindtest.scene())}
        local nextEvents, otherEvents = counting(scenes.next), counting(scenes.other)
        once(n, "exit", function() row[2](scenes.other) end)
        bindtest.drain()
        director:replaceScene(scenes.next)
        bindtest.frame()
        eq(scenes[row.running], director:getRunningScene())
        eq(false, leaving:isRunning())
        eq(row.cleaned and 0 or 1, n:numberOfRunningActions(), "the scene that left was cleaned up")
        eq(0, nextEvents.enter, "the scene asked for first never showed")
        eq(1, otherEvents.enter)
        if row.below then
            director:popScene()
            bindtest.frame()
            eq(scenes[row.below], director:getRunningScene())
            eq(1, nextEvents.enter)
        end
        n:release()
        leaving:release()
        letGo()
    end)
end

-- ---- actions and their targets

-- What an action answers for its targets once the target is gone; each row
-- starts the action on a node (returning what the script keeps) and lets the
-- node go.
local GONE_TARGETS = {
    {"an action stopped and kept after its node went", function(n)
        local a = CCRotateBy:create(1, 90)
        n:runAction(a)
        n:stopAction(a)
        return a
    end},
    {"an action whose node was cleaned up", function(n, holder)
        local a = CCRotateBy:create(1, 90)
        holder:addChild(n)
        n:runAction(a)
        holder:removeChild(n, true)
        return a
    end},
    {"an inner action of a sequence", function(n, holder)
        local inner = CCMoveBy:create(1, ccp(1, 1))
        local seq = CCSequence:createWithTwoActions(inner, CCDelayTime:create(1))
        holder:addChild(n)
        n:runAction(seq)
        bindtest.tick(0)
        bindtest.tick(0.5)
        holder:removeChild(n, true)
        seq:retain()
        return inner, seq
    end},
    {"a camera orbit started outside the action manager", function(n)
        local orbit = CCOrbitCamera:create(1, 1, 0, 0, 90, 0, 0)
        orbit:startWithTarget(n)
        return orbit
    end},
}

for _, row in ipairs(GONE_TARGETS) do
    test(row[1] .. " names no node", function()
        local _, holder = stage()
        local n = CCNode:create()
        local a, keep = row[2](n, holder)
        a:retain()
        eq(n, a:getOriginalTarget(), "named while the node lives")
        n = nil
        bindtest.drain()
        collectgarbage("collect")
        bindtest.drain()
        eq(nil, a:getTarget())
        eq(nil, a:getOriginalTarget())
        -- A new node takes the action again.
        local m = CCNode:create()
        m:runAction(a)
        eq(m, a:getTarget())
        eq(m, a:getOriginalTarget())
        m:stopAllActions()
        a:release()
        if keep then keep:release() end
    end)
end

-- A call-function action in a sequence on a node in the running scene does
-- something to the action, its node or its node's other actions; the frames
-- go on. Each row: what the call does, and what is true afterwards.
local CALLS = {
    {"stops every action of its node", function(n) n:stopAllActions() end,
     check = function(n) eq(0, n:numberOfRunningActions()) eq(0, n:getPositionX(), "the move after it never ran") end},
    {"removes its node with cleanup", function(n, holder) holder:removeChild(n, true) end,
     check = function(n, holder) eq(0, holder:getChildrenCount()) eq(nil, n:getParent()) end, gone = true},
    {"removes its node's whole branch", function(n, holder) holder:getParent():removeChild(holder, true) end,
     check = function(n) eq(nil, n:getParent(), "the branch went") end, gone = true},
    {"stops the other action of its node", function(n) n:stopActionByTag(7) end,
     check = function(n) eq(nil, n:getActionByTag(7)) eq(0, n:getRotation(), "the stopped action never ran") end},
    {"runs a new action on its node", function(n) n:runAction(CCHide:create()) end,
     check = function(n) eq(false, n:isVisible(), "the new action ran") end},
}

for _, row in ipairs(CALLS) do
    test("a call-function action that " .. row[1], function()
        local _, holder = stage()
        local n = CCNode:create()
        n:retain()
        holder:addChild(n)
        local calls = 0
        n:runAction(CCSequence:createWithTwoActions(
            CCCallFunc:create(function() calls = calls + 1 row[2](n, holder) end),
            CCMoveBy:create(1, ccp(10, 0))))
        local rot = CCRotateBy:create(0.001, 30)
        rot:setTag(7)
        n:runAction(rot)
        bindtest.drain()
        for _ = 1, 4 do bindtest.frame() end
        eq(1, calls)
        if row.gone then
            eq(false, n:isRunning())
            eq(0, n:numberOfRunningActions())
        end
        row.check(n, holder)
        bindtest.frame()
        n:release()
    end)
end

-- Script timers that unschedule themselves or each other, or empty the
-- scheduler, while the scheduler walks them.
test("script timers that unschedule themselves and each other", function()
    stage()
    local scheduler = director:getScheduler()
    local ran = {}
    local ids = {}
    local function timer(name, body)
        ran[name] = 0
        ids[name] = scheduler:scheduleScriptFunc(function()
            ran[name] = ran[name] + 1
            if body then body() end
        end, 0, false)
    end
    -- The scheduler walks its script timers last to first.
    timer("late")
    timer("other", function() scheduler:unscheduleScriptEntry(ids.late) end)
    timer("self", function() scheduler:unscheduleScriptEntry(ids.self) end)
    for _ = 1, 4 do bindtest.frame() end
    eq(1, ran.self, "a timer that unschedules itself runs once")
    eq(true, ran.other >= 2)
    eq(true, ran.late <= 1, "the unscheduled timer stops")
    scheduler:unscheduleScriptEntry(ids.other)
    bindtest.frame()
end)


test("a parallax node keeps no entry for a child it refused", function()
    local root = hold(CCNode:create())
    root:setPosition(100, 0)
    local p = CCParallaxNode:create()
    root:addChild(p)
    -- Its own ancestor: the node refuses it (with a log line).
    p:addChild(root, 1, ccp(0.5, 0.5), ccp(0, 0))
    eq(nil, root:getParent())
    eq(0, p:getChildrenCount())
    p:visit()
    eq(100, root:getPositionX(), "the parallax does not move the node it refused")
    -- Children it takes are placed as usual.
    local c = CCNode:create()
    p:addChild(c, 1, ccp(0.5, 0.5), ccp(0, 0))
    p:setPosition(2, 0)
    p:visit()
    eq(-51, c:getPositionX())
    letGo()
end)

-- A nine-slice sprite rebuilding its pieces: the exit handler of an old
-- piece takes the sprite's batch node out and gives it another parent. The batch node stays
-- there, and the rebuild says it did not happen.
test("a nine-slice sprite whose old piece's exit handler takes its batch node elsewhere", function()
    local _, holder = stage()
    local nine = CCScale9Sprite:createWithSpriteFrame(CCSpriteFrame:createWithTexture(TEX, CCRect(0, 0, 16, 16)))
    holder:addChild(nine)
    local batch = tolua.cast(nine:getChildren():objectAtIndex(0), "CCSpriteBatchNode")
    local piece = tolua.cast(batch:getChildren():objectAtIndex(0), "CCNode")
    local other = CCNode:create()
    holder:addChild(other)
    local ran = once(piece, "exit", function()
        batch:removeFromParentAndCleanup(false)
        other:addChild(batch)
    end)
    bindtest.drain()
    eq(false, nine:updateWithBatchNode(batch, CCRect(0, 0, 16, 16), false, CCRect(0, 0, 0, 0)))
    assert(ran() > 0, "the handler ran")
    eq(other, batch:getParent())
    eq(0, nine:getChildrenCount())
    eq(true, batch:isRunning())
    eq(9, batch:getChildrenCount(), "the new pieces")
    for i = 0, 8 do
        eq(true, tolua.cast(batch:getChildren():objectAtIndex(i), "CCNode"):isRunning(), "piece " .. i)
    end
    bindtest.frame()
    holder:removeChild(other, true)
    bindtest.frame()
end)

-- The client drains its pool only from its main loop: what an engine method
-- keeps alive through the pool for the handlers it calls lives that long.
-- The test host refuses a drain, tick or frame inside a handler as well.
test("a handler cannot drain the pool, tick or run a frame", function()
    local _, holder = stage()
    local node = CCNode:create()
    local errors = {}
    node:registerScriptHandler(function(event)
        if event.name == "enter" then
            for _, f in ipairs({bindtest.drain, function() bindtest.tick(0) end, bindtest.frame}) do
                local ok, err = pcall(f)
                errors[#errors + 1] = not ok and tostring(err) or "ran"
            end
        end
    end)
    holder:addChild(node)
    eq(3, #errors)
    for _, e in ipairs(errors) do
        assert(e:find("a handler is running", 1, true), e)
    end
end)
