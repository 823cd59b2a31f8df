-- The scene transitions from scripts: creators, defaults and refusals.

bindtest.window(800, 480)

test("every transition is a scene made with a duration and a scene", function()
    local names = {"CCTransitionScene", "CCTransitionRotoZoom", "CCTransitionJumpZoom", "CCTransitionMoveInL",
                   "CCTransitionMoveInR", "CCTransitionMoveInT", "CCTransitionMoveInB", "CCTransitionSlideInL",
                   "CCTransitionSlideInR", "CCTransitionSlideInB", "CCTransitionSlideInT", "CCTransitionShrinkGrow",
                   "CCTransitionFlipX", "CCTransitionFlipY", "CCTransitionFlipAngular", "CCTransitionZoomFlipX",
                   "CCTransitionZoomFlipY", "CCTransitionZoomFlipAngular", "CCTransitionTurnOffTiles",
                   "CCTransitionSplitCols", "CCTransitionSplitRows", "CCTransitionFadeTR", "CCTransitionFadeBL",
                   "CCTransitionFadeUp", "CCTransitionFadeDown", "CCTransitionFade", "CCTransitionCrossFade",
                   "CCTransitionProgress", "CCTransitionProgressRadialCCW", "CCTransitionProgressRadialCW",
                   "CCTransitionProgressHorizontal", "CCTransitionProgressVertical", "CCTransitionProgressInOut",
                   "CCTransitionProgressOutIn"}
    for _, name in ipairs(names) do
        local t = _G[name]:create(0.5, bindtest.scene())
        eq(name, tolua.type(t), name)
        expect_error("scene != __null", _G[name].create, _G[name], 1, nil)
    end
    local o = CCTransitionSceneOriented:create(1, bindtest.scene(), kOrientationDownOver)
    eq("CCTransitionSceneOriented", tolua.type(o))
    expect_error("error in function 'create'", CCTransitionSceneOriented.create, CCTransitionSceneOriented, 1, bindtest.scene())
end)

test("flips take an optional orientation", function()
    eq("CCTransitionFlipX", tolua.type(CCTransitionFlipX:create(1, bindtest.scene())))
    eq("CCTransitionFlipY", tolua.type(CCTransitionFlipY:create(1, bindtest.scene(), 1.9)))
    eq("CCTransitionZoomFlipAngular", tolua.type(CCTransitionZoomFlipAngular:create(1, bindtest.scene(), 7)))
end)

test("page turn", function()
    local t = CCTransitionPageTurn:create(2, bindtest.scene(), false)
    local a = t:actionWithSize(ccg(16, 12))
    near(2, a:getDuration())
    local back = CCTransitionPageTurn:create(2, bindtest.scene(), true)
    eq("CCActionInterval", tolua.type(back:actionWithSize(ccg(4, 4))))
    expect_error("error in function 'create'", CCTransitionPageTurn.create, CCTransitionPageTurn, 1, bindtest.scene())
end)

test("the running scene cannot be the incoming one", function()
    local running = bindtest.scene()
    running:retain()
    bindtest.runScene(running)
    expect_error("m_pInScene != m_pOutScene", CCTransitionFadeTR.create, CCTransitionFadeTR, 1, running)
    expect_error("m_pInScene != m_pOutScene", CCTransitionFlipX.create, CCTransitionFlipX, 1, running)
    eq("CCTransitionFadeTR", tolua.type(CCTransitionFadeTR:create(1, bindtest.scene())))
    running:release()
end)

test("fade colour", function()
    eq("CCTransitionFade", tolua.type(CCTransitionFade:create(1, bindtest.scene(), ccc3(255, 255, 255))))
    expect_error("error in function 'create'", CCTransitionFade.create, CCTransitionFade, 1, bindtest.scene(), nil)
end)

test("a transition is never added below one of the scenes it draws", function()
    local scene = CCScene:create()
    local t = CCTransitionFade:create(1, scene)
    local layer = CCLayer:create()
    scene:addChild(layer)
    scene:addChild(t)
    layer:addChild(t)
    eq(nil, t:getParent())
    -- Through a transition of a transition as well.
    local outer = CCTransitionCrossFade:create(1, t)
    scene:addChild(outer)
    eq(nil, outer:getParent())
    local other = CCScene:create()
    other:addChild(outer)
    eq(other, outer:getParent())
end)

test("a transition below other nodes never joins a scene it draws", function()
    local running = CCScene:create()
    running:retain()
    bindtest.runScene(running)
    -- It leaves the running scene: a layer holding it cannot go there.
    local t = CCTransitionFade:create(1, CCScene:create())
    local layer = CCLayer:create()
    layer:addChild(t)
    running:addChild(layer)
    eq(nil, layer:getParent())
    -- Nor below the scene it enters, with nodes between.
    local to = CCScene:create()
    local t2 = CCTransitionCrossFade:create(1, to)
    local holder, mid = CCNode:create(), CCNode:create()
    holder:addChild(t2)
    to:addChild(mid)
    mid:addChild(holder)
    eq(nil, holder:getParent())
    -- Nor through the scenes of a transition that it enters.
    local outer = CCTransitionMoveInL:create(1, t2)
    local box = CCNode:create()
    box:addChild(outer)
    mid:addChild(box)
    eq(nil, box:getParent())
    -- Elsewhere it may go, and frames draw.
    local elsewhere = CCScene:create()
    elsewhere:addChild(layer)
    eq(elsewhere, layer:getParent())
    bindtest.frame()
    running:release()
end)

test("stopping the actions of the transition a newer one starts from never freezes the newer one", function()
    -- A transition made while another runs starts from that one; some
    -- classes run all their actions on it, their end included. The game
    -- stops every action of the transition it holds, before or after the
    -- newer one starts: the newer one still ends on its scene, touches come
    -- back, and no transition is left.
    local director = CCDirector:sharedDirector()
    local classes = {"CCTransitionTurnOffTiles", "CCTransitionFadeTR", "CCTransitionFadeBL", "CCTransitionFadeUp",
                     "CCTransitionFadeDown", "CCTransitionPageTurn", "CCTransitionShrinkGrow", "CCTransitionFade",
                     "CCTransitionSplitCols", "CCTransitionScene"}
    for _, when in ipairs({"before", "after"}) do
        for _, name in ipairs(classes) do
            bindtest.runScene(CCScene:create())
            bindtest.step()
            local first = CCTransitionFade:create(2, CCScene:create())
            director:replaceScene(first)
            for _ = 1, 5 do bindtest.step() end
            if when == "before" then
                first:stopAllActions()
            end
            local to = CCScene:create()
            local touched = 0
            local layer = CCLayer:create()
            layer:registerScriptTouchHandler(function(phase)
                if phase == CCTOUCHBEGAN then touched = touched + 1 end
            end, true)
            layer:setTouchEnabled(true)
            to:addChild(layer)
            if name == "CCTransitionPageTurn" then
                director:replaceScene(CCTransitionPageTurn:create(0.5, to, false))
            else
                director:replaceScene(_G[name]:create(0.5, to))
            end
            for _ = 1, 10 do bindtest.step() end
            if when == "after" then
                first:stopAllActions()
            end
            for _ = 1, 60 do bindtest.step() end
            local what = name .. ", the first one's actions stopped " .. when
            eq(to, director:getRunningScene(), what)
            bindtest.touch("began", 1, 100, 100)
            bindtest.touch("ended", 1, 100, 100)
            eq(1, touched, what .. ": a touch reaches the scene")
            eq(0, bindtest.liveTransitions(), what)
        end
    end
    bindtest.runScene(CCScene:create())
    bindtest.step()
end)

test("the host runs no frame, tick or drain inside a frame", function()
    -- A node's enter handler runs inside the frame that enters its scene.
    local got = {}
    local scene = CCScene:create()
    scene:retain()
    local node = CCNode:create()
    node:registerScriptHandler(function(event)
        if type(event) ~= "table" or event.name ~= "enter" then return end
        for _, f in ipairs({bindtest.frame, bindtest.drain, function() bindtest.tick(0.1) end,
                            function() bindtest.runScene(CCScene:create()) end}) do
            local ok, err = pcall(f)
            got[#got + 1] = ok and "ran" or (tostring(err):find("a frame is running", 1, true) and "refused" or err)
        end
    end)
    scene:addChild(node)
    bindtest.runScene(scene)
    eq("refused refused refused refused", table.concat(got, " "))
    eq(scene, CCDirector:sharedDirector():getRunningScene())
    bindtest.frame()
    scene:release()
end)
