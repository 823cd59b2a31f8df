-- Plain sprites that follow each other under the same state are drawn
-- together. A script's frame must be the one drawn with one draw per sprite,
-- byte for byte: seeded random scenes of plain sprites (colours, opacity,
-- blending, flips, rotation, skew, scale, anchors, nesting, labels) among
-- batch nodes, colour layers and the script's own drawing between sprites'
-- visits, each drawn both ways.

bindtest.gl()

-- A 2 x 2 opaque white PNG.
local WHITE_PNG = "\137\80\78\71\13\10\26\10\0\0\0\13\73\72\68\82\0\0\0\2\0\0\0\2\8\2\0\0\0\253\212\154\115" ..
    "\0\0\0\14\73\68\65\84\120\156\99\248\15\6\12\16\10\0\83\186\11\245\152\172\32\103\0\0\0\0\73\69\78\68" ..
    "\174\66\96\130"

local function whiteTexture()
    local path = TMP .. "/gathered_white.png"
    local f = assert(io.open(path, "wb"))
    f:write(WHITE_PNG)
    f:close()
    return assert(CCTextureCache:sharedTextureCache():addImage(path), "the fixture texture loads")
end

-- The same numbers on both interpreters.
local function generator(seed)
    local s = seed
    return function(n)
        s = (s * 1103515245 + 12345) % 2147483648
        return math.floor(s / 65536) % n
    end
end

local function place(node, r)
    node:setPosition(r(140) - 6, r(140) - 6)
    node:setAnchorPoint(ccp(r(21) / 10 - 0.5, r(21) / 10 - 0.5))
    node:setScaleX((r(600) - 100) / 10)
    node:setScaleY((r(600) - 100) / 10)
    if r(2) == 0 then node:setRotation(r(720) - 360) end
    if r(4) == 0 then node:setSkewX(r(80) - 40) end
end

local function plainSprite(tex, r)
    local s = CCSprite:createWithTexture(tex)
    place(s, r)
    s:setColor(ccc3(r(256), r(256), r(256)))
    if r(3) == 0 then s:setOpacity(r(256)) end
    if r(4) == 0 then
        -- GL_SRC_ALPHA, GL_ONE
        local blend = ccBlendFunc:new_local()
        blend.src, blend.dst = 0x0302, 1
        s:setBlendFunc(blend)
    end
    s:setFlipX(r(4) == 0)
    s:setVisible(r(12) ~= 0)
    return s
end

test("random scenes draw as one draw per sprite", function()
    bindtest.window(128, 128)
    local tex = whiteTexture()
    for seed = 1, 12 do
        local r = generator(seed)
        local scene = bindtest.scene()
        local loose = {}
        for i = 1, 10 + r(20) do
            local kind = r(10)
            local node
            if kind < 6 then
                node = plainSprite(tex, r)
                if r(3) == 0 then node:addChild(plainSprite(tex, r), r(3) - 1) end
            elseif kind == 6 then
                node = CCSpriteBatchNode:createWithTexture(tex)
                for j = 1, 1 + r(3) do node:addChild(plainSprite(tex, r)) end
            elseif kind == 7 then
                node = CCLayerColor:create(ccc4(r(256), r(256), r(256), r(256)), r(60) + 4, r(60) + 4)
                node:setPosition(r(120), r(120))
            elseif kind == 8 then
                node = CCLabelTTF:create("Ag", "Arial", 10 + r(14))
                place(node, r)
                node:setScale(1 + r(3))
            else
                -- Drawn by the script below, between visits of its own.
                node = plainSprite(tex, r)
                node:retain()
                loose[#loose + 1] = {sprite = node, x = r(100), y = r(100), w = r(40) + 2}
                node = nil
            end
            if node then scene:addChild(node, r(7) - 3) end
        end
        bindtest.runScene(scene)
        local frames = {}
        for _, each in ipairs({false, true}) do
            bindtest.drawEachSprite(each)
            bindtest.frame()
            -- The script's own drawing over the frame: its sprites visited
            -- in turn with rectangles drawn between them.
            for _, l in ipairs(loose) do
                l.sprite:visit()
                ccDrawSolidRect(ccp(l.x, l.y), ccp(l.x + l.w, l.y + l.w), ccc4f(0.2, 0.8, 0.4, 0.5))
                l.sprite:visit()
            end
            frames[#frames + 1] = bindtest.frameBytes()
        end
        bindtest.drawEachSprite(false)
        for _, l in ipairs(loose) do l.sprite:release() end
        eq(#frames[2], #frames[1], "seed " .. seed .. ": frame sizes")
        if frames[1] ~= frames[2] then
            local first
            for i = 1, #frames[1] do
                if frames[1]:byte(i) ~= frames[2]:byte(i) then first = i break end
            end
            error("seed " .. seed .. ": the frames differ from byte " .. first)
        end
    end
end)
