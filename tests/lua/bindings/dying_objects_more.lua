-- More scripts that run while objects go: the ways a finalizer can be handed
-- an object whose count has reached zero through a pointer that does not
-- hold it (a child's parent), and what it can do with such a handle.

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or ""
local destroyWithFinalizers = dofile(here .. "../shared/destroy_with_finalizers.lua")

-- A child still alive names its parent until the parent's destructor runs;
-- the parent's count may have reached zero long before (it waits in the
-- queue, or its own handles are being dropped). Asking a live child for its
-- parent must not hand the script that parent.
test("a live child's parent whose count reached zero is out of the scripts' reach", function()
    local zero, seen = 0, 0
    destroyWithFinalizers(150, function(chain)
        for i = 1, #chain do
            local ok, parent = pcall(function() return chain[i]:getParent() end)
            if ok and parent then
                seen = seen + 1
                local okc, rc = pcall(function() return parent:retainCount() end)
                if okc and rc == 0 then zero = zero + 1 end
            end
        end
    end, function(c)
        -- What a node holds goes before its children forget it; a held
        -- object with a handle lets the collector step then.
        c:setUserObject(CCNode:create())
    end)
    assert(seen > 0, "no finalizer met a live child")
    eq(0, zero, "parents handed out whose count was zero")
    collectgarbage("collect")
    collectgarbage("collect")
    eq(0, bindtest.keptRule(), "handles decided otherwise from scratch")
end)

-- What a game does with a node it is handed: keep it, or put it elsewhere.
-- On a parent whose count reached zero each is refused with an error (or
-- the parent is whole and kept); none ends the process.
test("keeping a parent handed out while it goes is refused, not fatal", function()
    local keeper = CCNode:create()
    keeper:retain()
    for _, keep in ipairs({
        function(parent) parent:retain() end,
        function(parent) keeper:addChild(parent) end,
    }) do
        local tried = 0
        destroyWithFinalizers(100, function(chain)
            for i = 1, #chain do
                local ok, parent = pcall(function() return chain[i]:getParent() end)
                local okc, rc = pcall(function() return parent and parent:retainCount() end)
                if ok and okc and rc == 0 and tried < 5 then
                    tried = tried + 1
                    pcall(keep, parent)
                end
            end
        end, function(c) c:setUserObject(CCNode:create()) end)
        -- A parent that is going is nil to the scripts: nothing to keep.
        eq(0, tried, "parents handed out whose count was zero")
    end
    keeper:removeAllChildrenWithCleanup(true)
    keeper:release()
    collectgarbage("collect")
    eq(0, bindtest.keptRule(), "handles decided otherwise from scratch")
end)
