-- Scripts that run while objects go: finalizers of Lua values (run by
-- collector steps the engine's own removals of destroyed objects take)
-- reaching objects whose count has reached zero, and the kept-handle rule
-- under such scripts.

local here = debug.getinfo(1, "S").source:match("^@(.*/)") or ""
local destroyWithFinalizers = dofile(here .. "../shared/destroy_with_finalizers.lua")

-- What the finalizers met of the chain while it went: every handle is
-- either its object's, alive (a count of one or more), or refused with a Lua
-- error; none reaches an object whose count reached zero (half destroyed, or
-- waiting for its destruction). Each call a game might make on a refused
-- handle is refused too, and nothing it tried is kept.
test("objects whose count reached zero are out of the scripts' reach while they go", function()
    local keeper = CCNode:create()
    keeper:retain()
    local zero, refused, calls = 0, 0, 0
    destroyWithFinalizers(150, function(chain)
        for i = 1, #chain do
            local ok, rc = pcall(function() return chain[i]:retainCount() end)
            if ok and rc == 0 then
                zero = zero + 1
            elseif not ok then
                refused = refused + 1
                local tries = {
                    function() keeper:addChild(chain[i]) end,
                    function() chain[i]:retain() end,
                    function() chain[i].field = i end,
                    function() return chain[i]:getChildrenCount() end,
                    function() return chain[i]:getParent() end,
                    function() chain[i]:runAction(CCDelayTime:create(1)) end,
                }
                for _, try in ipairs(tries) do
                    if not pcall(try) then calls = calls + 1 end
                end
            end
        end
    end)
    eq(0, zero, "handles that reached an object whose count was zero")
    assert(refused > 0, "no finalizer ran while the chain went")
    assert(calls > 0)
    eq(0, keeper:getChildrenCount(), "an object taken while it went")
    keeper:release()
    collectgarbage("collect")
    collectgarbage("collect")
    eq(0, bindtest.keptRule(), "handles decided otherwise from scratch")
end)

test("a sequence longer than a float holds is refused or runs its actions in order", function()
    local scene = CCScene:create()
    bindtest.runScene(scene)
    bindtest.frame()
    local node = CCNode:create()
    scene:addChild(node)
    local fired = {}
    -- Two and a hundred delays (the long one folded in pairs), each finite,
    -- their sum past the largest float.
    for _, case in ipairs({{2, 3e38}, {100, 1e37}}) do
        local actions = CCArray:create()
        for _ = 1, case[1] do actions:addObject(CCDelayTime:create(case[2])) end
        actions:addObject(CCCallFunc:create(function() fired[#fired + 1] = case[1] end))
        expect_error("a sequence lasts a finite time", CCSequence.create, CCSequence, actions)
        if case[1] == 2 then
            expect_error("a sequence lasts a finite time", CCSequence.createWithTwoActions, CCSequence,
                         CCDelayTime:create(case[2]), CCDelayTime:create(case[2]))
        end
        local made, sequence = pcall(function() return CCSequence:create(actions) end)
        if made then node:runAction(sequence) end
    end
    for _ = 1, 5 do bindtest.frame() end
    assert(#fired == 0, "called after five frames: " .. table.concat(fired, ","))
end)
