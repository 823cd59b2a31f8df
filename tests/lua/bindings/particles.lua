-- Particle systems, quad systems, presets and particle batch nodes from scripts.

bindtest.gl()

-- A 2 x 2 opaque white PNG.
local WHITE_PNG = "\137\80\78\71\13\10\26\10\0\0\0\13\73\72\68\82\0\0\0\2\0\0\0\2\8\2\0\0\0\253\212\154\115" ..
    "\0\0\0\14\73\68\65\84\120\156\99\248\15\6\12\16\10\0\83\186\11\245\152\172\32\103\0\0\0\0\73\69\78\68" ..
    "\174\66\96\130"

local function write(name, text)
    local f = assert(io.open(TMP .. "/" .. name, "wb"))
    f:write(text)
    f:close()
    return TMP .. "/" .. name
end

local function plist(keys)
    local body = {}
    for k, v in pairs(keys) do
        local tag = type(v) == "number" and "real" or "string"
        body[#body + 1] = string.format("<key>%s</key><%s>%s</%s>", k, tag, tostring(v), tag)
    end
    return '<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>' ..
        table.concat(body) .. "</dict></plist>"
end

local function whiteTexture()
    return CCTextureCache:sharedTextureCache():addImage(write("white.png", WHITE_PNG))
end

local function quadWith(texture, n)
    local s = CCParticleSystemQuad:create()
    if n then s:setTotalParticles(n) end
    s:setTexture(texture)
    return s
end

test("creators give their capacities", function()
    eq(150, CCParticleSystemQuad:create():getTotalParticles())
    local counts = {
        {CCParticleFire, 250}, {CCParticleFireworks, 1500}, {CCParticleSun, 350}, {CCParticleGalaxy, 200},
        {CCParticleFlower, 250}, {CCParticleMeteor, 150}, {CCParticleSpiral, 500}, {CCParticleExplosion, 700},
        {CCParticleSmoke, 200}, {CCParticleSnow, 700}, {CCParticleRain, 1000},
    }
    for _, c in ipairs(counts) do
        local s = c[1]:create()
        eq(c[2], s:getTotalParticles())
        eq(tolua.type(s), tolua.type(c[1]:create()))
    end
    eq(true, CCParticleExplosion:create():getDuration() > 0)
    eq(nil, CCParticleSystem:create(TMP .. "/none.plist"))
    eq(nil, CCParticleSystemQuad:create(TMP .. "/none.plist"))
end)

test("a quad system from a particle file, through the fallback of create", function()
    write("white.png", WHITE_PNG)
    local path = write("fx.plist", plist({maxParticles = 12, particleLifespan = 2, emitterType = 1,
                                          maxRadius = 30, textureFileName = "white.png"}))
    local s = CCParticleSystemQuad:create(path)
    eq("CCParticleSystemQuad", tolua.type(s))
    eq(12, s:getTotalParticles())
    eq(6, s:getEmissionRate())
    eq(kCCParticleModeRadius, s:getEmitterMode())
    eq(30, s:getStartRadius())
    eq(2, s:getTexture():getPixelsWide())
    local bare = CCParticleSystem:create(path)
    eq("CCParticleSystem", tolua.type(bare))
    eq(12, bare:getTotalParticles())
    local fresh = CCParticleSystemQuad:new_local()
    eq(true, fresh:initWithFile(path))
    eq(false, CCParticleSystemQuad:new_local():initWithFile(TMP .. "/none.plist"))
    eq(true, CCParticleSystemQuad():initWithTotalParticles(5))
end)

test("handles into the system and copies out of it", function()
    local s = CCParticleSystemQuad:create()
    local g = s:getGravity()
    s:setGravity(CCPointMake(3, -4))
    eq(-4, g.y, "getGravity reads the system's own point")
    local src = s:getSourcePosition()
    s:setSourcePosition(CCPointMake(7, 8))
    eq(0, src.x, "getSourcePosition is a copy")
    eq(8, s:getSourcePosition().y)
    s:setPosVar(CCPointMake(1, 2))
    eq(2, s:getPosVar().y)
    local c = s:getStartColor()
    s:setStartColor(ccc4f(0.5, 0.25, 1, 1))
    eq(0.25, c.g, "colour getters read the system's own colour")
    c.r = 0.75
    eq(0.75, s:getStartColor().r)
    s:setEndColorVar(ccc4f(0, 0, 0, 0.5))
    eq(0.5, s:getEndColorVar().a)
    local b = s:getBlendFunc()
    s:setBlendFunc(ccBlendFunc:new_local())
    eq(0, s:getBlendFunc().src)
    eq(1, b.src, "getBlendFunc is a copy")
end)

test("numbers, flags and modes", function()
    local s = CCParticleSystemQuad:create()
    s:setLife(0.1)
    near(0.1, s:getLife(), 1e-7)
    eq(true, s:getLife() ~= 0.1, "stored as a float")
    s:setEndSize(kCCParticleStartSizeEqualToEndSize)
    eq(-1, s:getEndSize())
    s:setDuration(kCCParticleDurationInfinity)
    eq(-1, s:getDuration())
    s:setAutoRemoveOnFinish(true)
    eq(true, s:isAutoRemoveOnFinish())
    s:setBlendAdditive(true)
    eq(true, s:isBlendAdditive())
    s:setPositionType(kCCPositionTypeGrouped)
    eq(2, s:getPositionType())
    s:setPositionType(-1)
    eq(4294967295, s:getPositionType(), "an unsigned number")
    s:setPositionType(kPositionTypeFree)
    s:setSpeed(5)
    eq(5, s:getSpeed())
    expect_error("Particle Mode should be Radius", s.getStartRadius, s)
    expect_error("Particle Mode should be Radius", s.setRotatePerSecond, s, 1)
    s:setEmitterMode(kCCParticleModeRadius)
    eq(1, s:getEmitterMode())
    s:setEndRadius(kCCParticleStartRadiusEqualToEndRadius)
    eq(-1, s:getEndRadius())
    expect_error("Particle Mode should be Gravity", s.getGravity, s)
    expect_error("Particle Mode should be Gravity", s.setTangentialAccelVar, s, 1)
    s:setScale(2)
    s:setScaleX(3)
    s:setScaleY(4)
    s:setRotation(30)
end)

test("emission, stop and reset", function()
    local s = CCParticleSystemQuad:create()
    eq(0, s:getParticleCount())
    eq(true, s:addParticle())
    eq(1, s:getParticleCount())
    eq(false, s:isFull())
    s:setTotalParticles(1)
    eq(true, s:isFull())
    eq(false, s:addParticle())
    s:setTotalParticles(300)
    eq(300, s:getTotalParticles())
    s:stopSystem()
    eq(false, s:isActive())
    s:resetSystem()
    eq(true, s:isActive())
    s:postStep()
    expect_error("particle != NULL", s.initParticle, s, nil)
    expect_error("particle != NULL", s.updateQuadWithParticle, s, nil, CCPointMake(0, 0))
end)

test("textures and frames of a quad system", function()
    local tex = whiteTexture()
    local s = CCParticleSystemQuad:create()
    expect_error("texture != NULL", s.setTexture, s, nil)
    expect_error("texture != NULL", s.setTextureWithRect, s, nil, CCRectMake(0, 0, 1, 1))
    s:setTextureWithRect(tex, CCRectMake(0, 0, 1, 1))
    eq(tex, s:getTexture())
    local offset = CCSpriteFrame:createWithTexture(tex, CCRectMake(0, 0, 1, 1), false, CCPointMake(1, 0),
                                                   CCSizeMake(2, 2))
    expect_error("no offsets", s.setDisplayFrame, s, offset)
    expect_error("spriteFrame != NULL", s.setDisplayFrame, s, nil)
    s:setDisplayFrame(CCSpriteFrame:createWithTexture(tex, CCRectMake(0, 0, 1, 1)))
    eq(tex, s:getTexture())
end)

test("batch nodes: capacity, children and their rules", function()
    local tex = whiteTexture()
    eq(nil, CCParticleBatchNode:create(TMP .. "/none.png"))
    local byFile = CCParticleBatchNode:create(TMP .. "/white.png")
    byFile:disableParticle(499)
    expect_error("particleIndex < m_pTextureAtlas->getCapacity()", byFile.disableParticle, byFile, 500)
    local batch = CCParticleBatchNode:createWithTexture(tex, 10)
    eq(tex, batch:getTexture())
    eq(1, batch:getBlendFunc().src)

    local a = quadWith(tex, 5)
    local b = quadWith(tex, 5)
    b:setBlendAdditive(true)
    expect_error("Argument must be non-NULL", batch.addChild, batch, nil)
    expect_error("only supports", batch.addChild, batch, bindtest.node())
    local other = CCParticleSystemQuad:create()
    other:setTexture(CCTextureCache:sharedTextureCache():addImage(write("other.png", WHITE_PNG)))
    expect_error("same texture", batch.addChild, batch, other)
    batch:addChild(a, 0, 3)
    eq(batch, a:getBatchNode())
    eq(770, batch:getBlendFunc().src, "the first child gives its blend function")
    expect_error("already added", batch.addChild, batch, a)
    expect_error("different blending function", batch.addChild, batch, b, 1)
    b:setBlendAdditive(false)
    batch:addChild(b, 1)
    expect_error("texture->getName()", a.setTexture, a, other:getTexture())
    expect_error("being batched", a.setBlendFunc, a, ccBlendFunc:new_local())
    a:setTexture(tex)
    a:setTotalParticles(50)
    eq(5, a:getTotalParticles(), "a batched system does not grow")

    batch:reorderChild(a, 2)
    expect_error("Child doesn't belong to batch", batch.reorderChild, batch, other, 1)
    expect_error("Child must be non-NULL", batch.reorderChild, batch, nil, 1)
    expect_error("index < children count", batch.removeChildAtIndex, batch, 2, true)
    expect_error("index <= m_pTextureAtlas->getTotalQuads()", batch.insertChild, batch, other, 11)
    -- Quads for a system that is not added: no child would own them.
    assert(other:getTotalParticles() > 0)
    expect_error("without adding the system", batch.insertChild, batch, other, 0)
    expect_error("without adding the system", batch.insertChild, batch, a, 0)
    expect_error("doesn't contain", batch.removeChild, batch, other, true)
    batch:removeChild(nil, true)
    batch:removeChildAtIndex(1, true)
    eq(nil, a:getBatchNode())
    expect_error("not a child", a.setBatchNode, a, batch)
    a:setBatchNode(nil)
    batch:removeAllChildrenWithCleanup(true)
    eq(nil, b:getBatchNode())
    batch:setBlendFunc(ccBlendFunc:new_local())
    eq(0, batch:getBlendFunc().dst)
    batch:setTexture(tex)

    local proto = batch.__CCTextureProtocol__
    eq("CCTextureProtocol", tolua.type(proto))
end)

-- Systems moved by reorderChild take their places when the order is next
-- read: a removal by index right after the moves, and an array of the
-- children a script took before them, both see the order the moves made.
test("a batch's order after moves, read by index and through a held array", function()
    local tex = whiteTexture()
    local function batchOf(n)
        local batch = CCParticleBatchNode:createWithTexture(tex, 10)
        local s = {}
        for i = 1, n do
            s[i] = quadWith(tex, 2)
            batch:addChild(s[i], i, i)
        end
        return batch, s
    end
    local function at(array, i)
        return tolua.cast(array:objectAtIndex(i), "CCParticleSystemQuad")
    end

    local batch, s = batchOf(3)
    batch:reorderChild(s[1], 5) -- now 2, 3, 1
    batch:removeChildAtIndex(0, true)
    eq(nil, s[2]:getBatchNode(), "the first system after the move is removed")
    eq(batch, s[1]:getBatchNode(), "the moved system stays")
    eq(s[3], at(batch:getChildren(), 0))
    eq(s[1], at(batch:getChildren(), 1))

    batch, s = batchOf(4)
    local held = batch:getChildren()
    batch:reorderChild(s[2], 9) -- now 1, 3, 4, 2
    batch:reorderChild(s[4], 0) -- now 4, 1, 3, 2
    eq(s[4], at(held, 0), "the held array reads the moves")
    eq(s[2], at(held, 3))
    batch:removeChild(s[1], true) -- now 4, 3, 2
    batch:reorderChild(s[3], 20) -- now 4, 2, 3
    eq(3, held:count())
    eq(s[4], at(held, 0))
    eq(s[2], at(held, 1))
    eq(s[3], at(held, 2))
    batch:removeChildAtIndex(1, true)
    eq(nil, s[2]:getBatchNode())
    eq(s[3], at(held, 1))

    -- Of two systems with one tag, the first in the order the moves made.
    batch = CCParticleBatchNode:createWithTexture(tex, 10)
    local first, second = quadWith(tex, 2), quadWith(tex, 2)
    batch:addChild(first, 0, 7)
    batch:addChild(second, 1, 7)
    batch:reorderChild(first, 5)
    eq(second, tolua.cast(batch:getChildByTag(7), "CCParticleSystemQuad"))
    -- The same with enough systems for the children to be filed by tag.
    batch = CCParticleBatchNode:createWithTexture(tex, 10)
    first, second = quadWith(tex, 1), quadWith(tex, 1)
    batch:addChild(first, 0, 7)
    batch:addChild(second, 1, 7)
    for i = 1, 40 do batch:addChild(quadWith(tex, 1), 2, 100 + i) end
    eq(first, tolua.cast(batch:getChildByTag(7), "CCParticleSystemQuad"))
    batch:reorderChild(first, 5)
    eq(second, tolua.cast(batch:getChildByTag(7), "CCParticleSystemQuad"))
    eq(first, tolua.cast(batch:getChildren():objectAtIndex(41), "CCParticleSystemQuad"))
end)

test("a system made with new and never initialised draws nothing", function()
    bindtest.window(800, 480)
    local scene = CCScene:create()
    local p = CCParticleSystemQuad:new()
    scene:addChild(p)
    p:release()
    bindtest.runScene(scene)
    bindtest.frame()
    eq(scene, p:getParent())
    -- Given quads but still no shader.
    p:setTotalParticles(16)
    bindtest.frame()
end)
