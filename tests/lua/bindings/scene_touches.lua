-- Touches across scene changes, from scripts: seeded schedules of scene
-- changes (replaced, pushed, popped; plainly or through transitions of
-- several classes and durations, below zero and not a number among them;
-- from the frame loop and from touch handlers) while fingers go down, move
-- and lift at random frames. Every scene has a one-touch layer that claims
-- every touch and lets it pass on, and an all-touches layer. A layer gets the
-- later phases of a touch only after its began, and once every finger is up
-- and every scene of the schedule has left, each touch whose began reached a
-- layer was ended or cancelled there once. The scenes and transitions of a
-- schedule are freed once the game no longer holds them. math.random draws
-- the same numbers on both interpreters, so each seed is the same schedule.

bindtest.window(800, 480)

local classes = {"CCTransitionFade", "CCTransitionCrossFade", "CCTransitionScene", "CCTransitionSplitCols",
                 "CCTransitionSplitRows", "CCTransitionSlideInL", "CCTransitionMoveInR", "CCTransitionRotoZoom",
                 "CCTransitionFlipX", "CCTransitionTurnOffTiles", "CCTransitionFadeTR",
                 "CCTransitionProgressRadialCW", "CCTransitionShrinkGrow"}
local durations = {0, 0.05, 0.2, -1, -1e-9, 0 / 0, math.huge}

local function runSchedule(seed)
    math.randomseed(seed)
    local failures = {}
    local logs = {}
    local scenes = {}
    local fromTouch = nil

    local function fail(text)
        failures[#failures + 1] = text
    end

    -- A touch is known by its x, which a finger keeps while it moves.
    local function record(log, phase, x)
        local key = string.format("%.1f", x)
        if phase == CCTOUCHBEGAN then
            if log.held[key] then
                fail(log.name .. " was told again that a touch it holds began")
            end
            log.held[key] = true
            log.began = log.began + 1
        elseif not log.held[key] then
            fail(log.name .. " got phase " .. phase .. " of a touch whose began it never got")
        elseif phase ~= CCTOUCHMOVED then
            log.held[key] = nil
            log.finished = log.finished + 1
        end
    end

    local function newLog(name)
        local log = {name = name, held = {}, began = 0, finished = 0}
        logs[#logs + 1] = log
        return log
    end

    local function newScene()
        local n = #scenes + 1
        local scene = CCScene:create()
        local one = CCLayer:create()
        local oneLog = newLog("scene " .. n .. "'s one-touch layer")
        one:registerScriptTouchHandler(function(phase, x, y)
            record(oneLog, phase, x)
            if fromTouch and phase ~= CCTOUCHBEGAN then
                local change = fromTouch
                fromTouch = nil
                change()
            end
            return true
        end, false, 0, false)
        one:setTouchEnabled(true)
        scene:addChild(one)
        local all = CCLayer:create()
        local allLog = newLog("scene " .. n .. "'s all-touches layer")
        all:registerScriptTouchHandler(function(phase, points)
            for i = 1, #points, 2 do
                record(allLog, phase, points[i])
            end
        end, true)
        all:setTouchEnabled(true)
        scene:addChild(all)
        scenes[n] = scene
        return scene
    end

    local director = CCDirector:sharedDirector()
    bindtest.runScene(newScene())
    local pushed = 0

    local function change()
        local r = math.random(3)
        if r == 3 and pushed > 0 then
            pushed = pushed - 1
            director:popScene()
            return
        end
        local scene = newScene()
        local asked = scene
        if math.random(3) > 1 then
            local name = classes[math.random(#classes)]
            asked = _G[name]:create(durations[math.random(#durations)], scene)
        end
        if r == 2 then
            pushed = pushed + 1
            director:pushScene(asked)
        else
            director:replaceScene(asked)
        end
    end

    local down = {}
    for frame = 1, 150 do
        if math.random(100) <= 8 then
            if math.random(4) == 1 then
                fromTouch = change
            else
                change()
            end
        end
        for finger = 1, 3 do
            local x = 10 + 20 * finger
            local r = math.random(100)
            if not down[finger] then
                if r <= 6 then
                    down[finger] = true
                    bindtest.touch("began", finger, x, 40)
                end
            elseif r <= 10 then
                down[finger] = nil
                bindtest.touch("ended", finger, x, 40)
            elseif r <= 12 then
                down[finger] = nil
                bindtest.touch("cancelled", finger, x, 40)
            elseif r <= 30 then
                bindtest.touch("moved", finger, x, 40 + math.random(20))
            end
        end
        bindtest.step()
    end
    fromTouch = nil
    for finger = 1, 3 do
        if down[finger] then
            bindtest.touch("ended", finger, 10 + 20 * finger, 40)
        end
    end
    -- Back to one fresh scene: what the schedule made has left.
    for _ = 1, 30 do
        bindtest.step()
    end
    while pushed > 0 do
        pushed = pushed - 1
        director:popScene()
        bindtest.step()
    end
    bindtest.runScene(CCScene:create())
    for _ = 1, 3 do
        bindtest.step()
    end

    for _, log in ipairs(logs) do
        if log.began ~= log.finished then
            fail(log.name .. " was told of " .. log.began .. " touches' began and of " .. log.finished .. " ends")
        end
    end
    if bindtest.liveTransitions() ~= 0 then
        fail(bindtest.liveTransitions() .. " transitions still alive")
    end
    for n, scene in ipairs(scenes) do
        if pcall(scene.getChildrenCount, scene) then
            fail("scene " .. n .. " is still alive")
        end
    end
    local began = 0
    for _, log in ipairs(logs) do
        began = began + log.began
    end
    return failures, began
end

test("touches belong to the layers that saw them begin, across seeded scene changes", function()
    local total = 0
    for seed = 1, 30 do
        local failures, began = runSchedule(seed)
        eq("", table.concat(failures, "; "), "seed " .. seed)
        total = total + began
    end
    -- The schedules put fingers down on running layers.
    eq(true, total > 100, "touches that reached a layer: " .. total)
end)
