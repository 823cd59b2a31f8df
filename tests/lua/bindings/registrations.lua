-- What a script registers with the engine (handlers, timers, entries,
-- observers) is let go when the script or the engine drops it: 10,000 of each
-- made and freed leave neither handler ids nor the functions' captured
-- values behind (the Lua heap after full collections comes back).

local FN = "toluafix_refid_function_mapping"
local N = 10000

local function heapKB()
    collectgarbage("collect")
    collectgarbage("collect")
    return collectgarbage("count")
end

-- Each site: make(f) registers f and answers what free(x) takes to let it go.
local center = CCNotificationCenter:sharedNotificationCenter()
local scheduler = CCDirector:sharedDirector():getScheduler()
local sites = {
    {"node handler, unregistered",
     function(f) local n = CCNode:create() n:registerScriptHandler(f) n:retain() return n end,
     function(n) n:unregisterScriptHandler() n:release() end},
    {"node handler, the node destroyed",
     function(f) local n = CCNode:create() n:registerScriptHandler(f) n:retain() return n end,
     function(n) n:release() end},
    {"layer touch entry",
     function(f) local l = CCLayer:create() l:registerScriptTouchHandler(f) l:retain() return l end,
     function(l) l:unregisterScriptTouchHandler() l:release() end},
    {"script timer",
     function(f) local t = CCTimer:timerWithScriptHandler(f, 1) t:retain() return t end,
     function(t) t:release() end},
    {"scheduler entry",
     function(f) return scheduler:scheduleScriptFunc(f, 1, true) end,
     function(id) scheduler:unscheduleScriptEntry(id) end},
    {"notification observer",
     function(f) center:registerScriptObserver(f) return center end,
     function(c) c:unregisterScriptObserver() end},
    {"call-function action",
     function(f) local a = CCCallFunc:create(f) a:retain() return a end,
     function(a) a:release() end},
}

bindtest.window(480, 320)
bindtest.runScene(CCScene:create())
bindtest.frame()

for _, site in ipairs(sites) do
    local name, make, free = site[1], site[2], site[3]
    test(name .. ": 10,000 made and freed leave nothing", function()
        local function churn()
            for i = 1, N do
                -- Each function holds a table of its own: what a kept id keeps.
                local captured = {i, tostring(i)}
                free(make(function() return captured end))
            end
            -- Autoreleased objects go with the pool; marked entries on the tick.
            bindtest.drain()
            bindtest.frame()
        end
        -- A first round grows the registry's tables, which keep their room
        -- once emptied (Lua tables do not shrink): the second must cost
        -- nothing more.
        churn()
        local ids, heap = bindtest.count(FN), heapKB()
        churn()
        eq(ids, bindtest.count(FN))
        -- 10,000 kept functions with their tables are some 1.5 MB; the
        -- registry's tables may still move to a larger hash part (ids count
        -- up and are never reused), a few hundred KB at most.
        local grown = heapKB() - heap
        assert(grown < 512, name .. ": the heap grew by " .. grown .. " KB")
    end)
end
