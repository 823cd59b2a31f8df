-- Capacities, sizes and counts from scripts that no store could hold: every
-- binding that takes one answers with a Lua error or a refusal (nil, false,
-- the old value kept), never an out-of-memory abort.

bindtest.gl()

-- A 2 x 2 opaque white PNG.
local WHITE_PNG = "\137\80\78\71\13\10\26\10\0\0\0\13\73\72\68\82\0\0\0\2\0\0\0\2\8\2\0\0\0\253\212\154\115" ..
    "\0\0\0\14\73\68\65\84\120\156\99\248\15\6\12\16\10\0\83\186\11\245\152\172\32\103\0\0\0\0\73\69\78\68" ..
    "\174\66\96\130"

local function pngFile()
    local path = TMP .. "/white.png"
    local f = assert(io.open(path, "wb"))
    f:write(WHITE_PNG)
    f:close()
    return path
end

local HUGE = 4e9

test("capacities no store can hold are refused", function()
    local png = pngFile()
    local texture = CCTextureCache:sharedTextureCache():addImage(png)
    assert(texture, "the fixture texture loads")
    local cannot = "the capacity cannot be allocated"
    -- {name, call, expected error text or a check of the answer}
    local cases = {
        {"CCArray:createWithCapacity", function() return CCArray:createWithCapacity(HUGE) end, cannot},
        {"CCArray:createWithCapacity 2^31", function() return CCArray:createWithCapacity(2^31) end, cannot},
        {"CCPointArray:create", function() return CCPointArray:create(HUGE) end, cannot},
        {"CCPointArray:initWithCapacity", function() return CCPointArray:create(2):initWithCapacity(HUGE) end, cannot},
        {"CCParticleSystemQuad:initWithTotalParticles",
            function() return CCParticleSystemQuad:create():initWithTotalParticles(HUGE) end,
            function(ok) eq(false, ok) end},
        {"CCParticleSystemQuad:setTotalParticles", function()
            local p = CCParticleSystemQuad:create()
            p:initWithTotalParticles(10)
            p:setTotalParticles(HUGE)
            return p:getTotalParticles()
        end, function(n) eq(10, n) end},
        {"CCParticleBatchNode:create", function() return CCParticleBatchNode:create(png, HUGE) end,
            function(r) eq(nil, r) end},
        {"CCParticleBatchNode:createWithTexture", function() return CCParticleBatchNode:createWithTexture(texture, HUGE) end,
            function(r) eq(nil, r) end},
        {"CCSpriteBatchNode:create", function() return CCSpriteBatchNode:create(png, HUGE) end,
            function(r) eq(nil, r) end},
        {"CCSpriteBatchNode:createWithTexture", function() return CCSpriteBatchNode:createWithTexture(texture, HUGE) end,
            function(r) eq(nil, r) end},
        {"CCTextureAtlas:create", function() return CCTextureAtlas:create(png, HUGE) end, function(r) eq(nil, r) end},
        {"CCTextureAtlas:createWithTexture", function() return CCTextureAtlas:createWithTexture(texture, HUGE) end,
            function(r) eq(nil, r) end},
        {"CCTextureAtlas:resizeCapacity", function()
            local a = CCTextureAtlas:create(png, 4)
            return a:resizeCapacity(HUGE), a:getCapacity()
        end, function(ok, capacity) eq(false, ok) eq(4, capacity) end},
        {"CCAtlasNode:create", function() return CCAtlasNode:create(png, 1, 1, HUGE) end, function(r) eq(nil, r) end},
        {"CCRenderTexture:create", function() return CCRenderTexture:create(1e9, 1e9) end, function(r) eq(nil, r) end},
        {"CCRenderTexture:create with format", function() return CCRenderTexture:create(1e9, 1e9, 0, 0) end,
            function(r) eq(nil, r) end},
        {"CCTileMapAtlas:create", function() return CCTileMapAtlas:create(png, "none.tga", 1e9, 1e9) end,
            function(r) eq(nil, r) end},
        {"WorldPacket:new with a reserve", function()
            local p = WorldPacket:new_local(1, HUGE)
            p:WriteByte(7)
            return p:wPos()
        end, function(n) eq(1, n) end},
        {"CCString:createWithData", function() return CCString:createWithData("abc", HUGE):getCString() end,
            function(s) eq("abc", s) end},
    }
    for _, c in ipairs(cases) do
        local results = {pcall(c[2])}
        if type(c[3]) == "string" then
            eq(false, results[1], c[1] .. " is refused")
            assert(string.find(tostring(results[2]), c[3], 1, true), c[1] .. ": " .. tostring(results[2]))
        else
            assert(results[1], c[1] .. ": " .. tostring(results[2]))
            c[3](unpack(results, 2, 3))
        end
    end
end)

test("capacities a store can hold still work", function()
    eq(1000, CCArray:createWithCapacity(1000):capacity())
    local points = CCPointArray:create(1000)
    points:addControlPoint(ccp(1, 2))
    eq(1, points:count())
end)
