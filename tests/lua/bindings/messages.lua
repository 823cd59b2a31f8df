-- What a script is told when a call is refused: the error names the call,
-- says what was wrong and what to do, and keeps the engine's check text.

bindtest.gl()

-- A 2 x 2 opaque white PNG.
local WHITE_PNG = "\137\80\78\71\13\10\26\10\0\0\0\13\73\72\68\82\0\0\0\2\0\0\0\2\8\2\0\0\0\253\212\154\115" ..
    "\0\0\0\14\73\68\65\84\120\156\99\248\15\6\12\16\10\0\83\186\11\245\152\172\32\103\0\0\0\0\73\69\78\68" ..
    "\174\66\96\130"

local function texture(name)
    local path = TMP .. "/" .. name .. ".png"
    local f = assert(io.open(path, "wb"))
    f:write(WHITE_PNG)
    f:close()
    return assert(CCTextureCache:sharedTextureCache():addImage(path), "the fixture texture loads")
end

local function errorOf(fn)
    local ok, err = pcall(fn)
    assert(not ok, "the call is refused")
    return tostring(err)
end

local function contains(text, part, what)
    if not string.find(text, part, 1, true) then
        error(what .. ": expected '" .. part .. "' in: " .. text, 2)
    end
end

test("every precondition of the interface tables has a message that says what to do", function()
    local path = string.gsub(BINDINGS_EXPECTED, "expected%.lua$", "messages.lua")
    local list = dofile(path)
    assert(list.hints, "the tables have their hints")
    assert(#list.sites > 0, "the sites are listed")
    local missing = {}
    for _, site in ipairs(list.sites) do
        local where = site.call .. " (" .. site.row .. ")"
        if not site.hinted then
            missing[#missing + 1] = where .. ": " .. site.check
        else
            -- "Class:NAME: what was wrong; what to do (check)"
            eq(site.call .. ": ", string.sub(site.message, 1, #site.call + 2), where)
            contains(site.message, "; ", where)
            eq(" (" .. site.check .. ")", string.sub(site.message, -(#site.check + 3)), where)
        end
    end
    eq("", table.concat(missing, "\n"), "checks without a hint in hints.txt")
end)

-- Rows: {what, call, the call's name as the error gives it, the fix's words}.
test("refused calls name the call and the fix", function()
    local tex, other = texture("messages_a"), texture("messages_b")
    local director = CCDirector:sharedDirector()
    local running = bindtest.scene()
    running:retain()
    bindtest.runScene(running)
    local cases = {
        {"a sprite of another texture added to a batch node", function()
            CCSpriteBatchNode:createWithTexture(tex):addChild(CCSprite:createWithTexture(other))
        end, "CCSpriteBatchNode:addChild", "add only sprites made from the batch's texture"},
        {"a label added to a batch node", function()
            CCSpriteBatchNode:createWithTexture(tex):addChild(CCLabelTTF:create("x", "Arial", 12))
        end, "CCSpriteBatchNode:addChild", "a label, or a sprite of another texture); add only sprites made from the batch's texture"},
        {"a plain node added to a batch node", function()
            CCSpriteBatchNode:createWithTexture(tex):addChild(CCNode:create())
        end, "CCSpriteBatchNode:addChild", "and other nodes to a plain node"},
        {"a label below a batched sprite", function()
            local batch = CCSpriteBatchNode:createWithTexture(tex)
            local s = CCSprite:createWithTexture(tex)
            batch:addChild(s)
            s:addChild(CCLabelTTF:create("x", "Arial", 12))
        end, "CCSprite:addChild", "add only sprites made from the batch's texture"},
        {"a plain node below a batched sprite", function()
            local batch = CCSpriteBatchNode:createWithTexture(tex)
            local s = CCSprite:createWithTexture(tex)
            batch:addChild(s)
            s:addChild(CCNode:create())
        end, "CCSprite:addChild", "add other nodes to a plain node"},
        {"replaceScene(nil)", function() director:replaceScene(nil) end,
            "CCDirector:replaceScene", "pass a scene made with CCScene:create()"},
        {"pushScene(nil)", function() director:pushScene(nil) end,
            "CCDirector:pushScene", "pass a scene made with CCScene:create()"},
        {"a second runWithScene", function() director:runWithScene(CCScene:create()) end,
            "CCDirector:runWithScene", "change scenes with replaceScene or pushScene"},
        {"a transition to the running scene", function() CCTransitionFade:create(1, running) end,
            "CCTransitionFade:create", "make a new scene and pass that"},
        {"a transition to nil", function() CCTransitionFade:create(1, nil) end,
            "CCTransitionFade:create", "pass a scene made with CCScene:create()"},
        {"scheduleScriptFunc without a function", function()
            director:getScheduler():scheduleScriptFunc(nil, 0, false)
        end, "scheduleScriptFunc", "argument #2 is 'nil'; 'function' expected"},
        {"scheduleScriptFunc with a number", function()
            director:getScheduler():scheduleScriptFunc(1, 0, false)
        end, "scheduleScriptFunc", "argument #2 is 'number'; 'function' expected"},
        {"a node that has a parent added again", function()
            local a, b = CCNode:create(), CCNode:create()
            a:addChild(b)
            CCNode:create():addChild(b)
        end, "CCNode:addChild", "remove it from its parent (removeFromParentAndCleanup) first"},
        {"an object of another class added to an array of points", function()
            local points = CCArray:create()
            points:addObject(CCPointMake(3, 4))
            local pa = CCPointArray:create(2)
            pa:setControlPoints(points)
            points:addObject(CCSizeMake(1, 2))
        end, "CCArray:addObject", "add only CCPoint objects to it"},
        {"an index past an array's end", function() CCArray:create():objectAtIndex(3) end,
            "CCArray:objectAtIndex", "use an index from 0 to count() - 1"},
        {"a gravity setting on a radius-mode particle system", function()
            local p = CCParticleSystemQuad:create()
            p:setEmitterMode(kCCParticleModeRadius)
            p:setGravity(ccp(0, 1))
        end, "CCParticleSystem:setGravity", "call setEmitterMode(kCCParticleModeGravity) first"},
        {"a node of uneven scale asked for one scale", function()
            local n = CCNode:create()
            n:setScaleX(2)
            n:getScale()
        end, "CCNode:getScale", "read getScaleX and getScaleY"},
        {"a batched sprite drawn on its own", function()
            local batch = CCSpriteBatchNode:createWithTexture(tex)
            local s = CCSprite:createWithTexture(tex)
            batch:addChild(s)
            s:visit()
        end, "CCSprite:visit", "draw (or visit) the batch node instead"},
        -- Calls that share a check text with others: each names its own argument.
        {"runAction(nil)", function() CCNode:create():runAction(nil) end,
            "CCNode:runAction", "the action is nil; pass an action"},
        {"a sprite given a nil child", function() CCSprite:createWithTexture(tex):addChild(nil) end,
            "CCSprite:addChild", "the child is nil; pass the node to add"},
        {"a copy of a nil dictionary", function() CCDictionary:createWithDictionary(nil) end,
            "CCDictionary:createWithDictionary", "the dictionary is nil; pass the CCDictionary to copy"},
        {"a nil key removed from a dictionary of strings", function()
            local d = CCDictionary:create()
            d:setObject(CCNode:create(), "a")
            d:removeObjectForKey("")
        end, "CCDictionary:removeObjectForKey", "the key is nil or empty; pass the non-empty string key"},
        {"an atlas of no file", function() CCTextureAtlas:create(nil, 4) end,
            "CCTextureAtlas:create", "the file name is nil; pass the picture's file name"},
        {"a connection the manager holds deleted", function()
            local c = CPacketConnection:new()
            CConnectionManager:getInstance():addConnection(c)
            local ok, err = pcall(c.delete, c)
            c:disconnect()
            error(err)
        end, "CPacketConnection:delete", "call its disconnect() instead of deleting it, and the client frees it"},
        -- Advice in numbers and calls that scripts have.
        {"an unknown matrix mode", function() kmGLMatrixMode(1) end,
            "kmGLMatrixMode", "pass 5888 (the model-view matrix), 5889 (the projection) or 5890"},
        {"a nil shader program", function() CCNode:create():setShaderProgram(nil) end,
            "CCNode:setShaderProgram", "pass a program that a node's getShaderProgram() gave"},
        {"a repeating wrap on a texture that is no power of two", function()
            local picture = CCRenderTexture:create(3, 5)
            local texture = picture:getSprite():getTexture()
            assert(texture:getPixelsWide() == 3, "the texture is 3 pixels wide")
            local params = ccTexParams:new_local()
            params.minFilter, params.magFilter, params.wrapS, params.wrapT = 9729, 9729, 10497, 10497
            texture:setTexParameters(params)
        end, "CCTexture2D:setTexParameters", "give wrapS and wrapT 33071 (GL_CLAMP_TO_EDGE)"},
        {"a nil item added to a menu", function() CCMenu:create():addChild(nil) end,
            "CCMenu:addChild", "the item is nil; pass a menu item"},
        {"a nil sprite appended to a batch node", function()
            CCSpriteBatchNode:createWithTexture(tex):appendChild(nil)
        end, "CCSpriteBatchNode:appendChild", "the sprite is nil; pass the sprite to put into the batch node"},
        {"a nil sprite inserted into a batch node", function()
            CCSpriteBatchNode:createWithTexture(tex):insertChild(nil, 0)
        end, "CCSpriteBatchNode:insertChild", "the sprite is nil; pass the sprite to put into the batch node"},
    }
    for _, c in ipairs(cases) do
        local err = errorOf(c[2])
        contains(err, c[3], c[1])
        contains(err, c[4], c[1])
    end
    running:release()
end)

-- Rows: {what, call that fails with a nil result, the log's words}.
test("a missing file is named with the places it was looked for", function()
    local cases = {
        {"a missing particle list", function() return CCParticleSystemQuad:create("no_such_fire.plist") end,
            {"the particle file no_such_fire.plist was not found", "looked for", "no_such_fire.plist"}},
        {"a missing picture", function() return CCSprite:create("no_such_picture.png") end,
            {"Get data from file(", "No such file: looked for", "no_such_picture.png", "check the name"}},
    }
    for _, c in ipairs(cases) do
        local before = #bindtest.log()
        eq(nil, c[2](), c[1])
        local lines = bindtest.log()
        local said = table.concat(lines, "\n", before + 1)
        for _, part in ipairs(c[3]) do
            contains(said, part, c[1])
        end
        assert(not string.find(said, "no texture for", 1, true), c[1] .. ": no word of a texture: " .. said)
    end
end)
