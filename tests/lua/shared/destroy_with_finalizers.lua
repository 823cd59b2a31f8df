-- Builds a chain of `length` sprites under a node only the script holds
-- (decorate(sprite), when given, runs on each), then lets it go with the
-- collector stepping at every allocation, so that finalizers run while the
-- chain is destroyed; onStep(chain) runs from each. Returns the chain's
-- handles. Load it relative to the calling script:
--   local here = debug.getinfo(1, "S").source:match("^@(.*/)") or ""
--   local destroyWithFinalizers = dofile(here .. "../shared/destroy_with_finalizers.lua")
return function(length, onStep, decorate)
    if jit then jit.off() end
    local chain = {}
    local root = CCNode:create()
    root:retain()
    local n = root
    for i = 1, length do
        local c = CCSprite:create()
        n:addChild(c)
        if decorate then decorate(c) end
        chain[i] = c
        n = c
    end
    local active = true
    local function arm()
        local p = newproxy(true)
        getmetatable(p).__gc = function()
            if active then
                onStep(chain)
                arm()
            end
        end
    end
    arm()
    bindtest.drain()
    local pause = collectgarbage("setpause", 0)
    local stepmul = collectgarbage("setstepmul", 100000)
    collectgarbage("collect")
    local ok, err = pcall(function() root:release() end)
    collectgarbage("setpause", pause)
    collectgarbage("setstepmul", stepmul)
    active = false
    collectgarbage("collect")
    if jit then jit.on() end
    assert(ok, err)
    return chain
end
