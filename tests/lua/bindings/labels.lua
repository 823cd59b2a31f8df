-- Atlas nodes, labels of the three kinds and the per-node camera from
-- scripts. TMP is a fresh folder; the images are written as TGA files.

bindtest.gl()

local function put(name, bytes)
    local f = assert(io.open(TMP .. "/" .. name, "wb"))
    f:write(bytes)
    f:close()
    return TMP .. "/" .. name
end

local function u16(v) return string.char(v % 256, math.floor(v / 256) % 256) end

-- An opaque white w x h image (uncompressed 32-bit TGA, top row first).
local function image(name, w, h)
    local header = string.char(0, 0, 2, 0, 0, 0, 0, 0) .. u16(0) .. u16(0) .. u16(w) .. u16(h) .. string.char(32, 0x28)
    return put(name, header .. string.rep(string.char(255, 255, 255, 255), w * h))
end

-- A font of the letters a to j: 8 x 16 glyphs advancing 8, lines 16 high.
local function font(name)
    image(name .. ".tga", 80, 16)
    local lines = {
        'info face="T" size=16 padding=0,0,0,0',
        "common lineHeight=16 base=16 scaleW=80 scaleH=16 pages=1",
        'page id=0 file="' .. name .. '.tga"',
        "chars count=10",
    }
    for k = 0, 9 do
        lines[#lines + 1] = string.format("char id=%d x=%d y=0 width=8 height=16 xoffset=0 yoffset=0 xadvance=8",
                                          97 + k, k * 8)
    end
    return put(name, table.concat(lines, "\n"))
end

test("atlas nodes", function()
    local tiles = image("tiles.tga", 64, 32)
    local node = CCAtlasNode:create(tiles, 16, 16, 4)
    eq(4, node:getQuadsToDraw())
    node:setQuadsToDraw(2)
    eq(2, node:getQuadsToDraw())
    eq(true, node:isOpacityModifyRGB())
    node:setOpacity(300)
    eq(255, node:getOpacity())
    node:setColor(ccc3(1, 2, 3))
    local c = node:getColor()
    c.r = 99
    eq(1, node:getColor().r, "getColor is a copy")
    eq(node:getTexture(), node:getTextureAtlas():getTexture())
    expect_error("change its quads through the node", function() node:getTextureAtlas():resizeCapacity(1) end)
    expect_error("false", node.updateAtlasValues, node)
    expect_error("tile != __null", CCAtlasNode.create, CCAtlasNode, nil, 16, 16, 4)
    eq(nil, CCAtlasNode:create(TMP .. "/none.tga", 16, 16, 4))
    eq(nil, CCAtlasNode:create(tiles, 65, 16, 4))
    -- Without an atlas or a texture the node draws nothing rather than fail.
    node:setTexture(nil)
    node:setTextureAtlas(nil)
    eq(nil, node:getTexture())
end)

test("character-map labels", function()
    local digits = image("digits.tga", 160, 24)
    local label = CCLabelAtlas:create("907", digits, 16, 24, 48)
    eq("907", label:getString())
    eq(48, label:getContentSize().width)
    label:setString("12345")
    eq(5, label:getQuadsToDraw())
    label:updateAtlasValues()
    expect_error("label != __null", label.setString, label, nil)
    expect_error("string != __null", CCLabelAtlas.create, CCLabelAtlas, nil, digits, 16, 24, 48)
    expect_error("tile != __null", CCLabelAtlas.create, CCLabelAtlas, "1", nil, 16, 24, 48)

    -- The property-list form reads the sizes and the first character.
    put("digits.plist", [[<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>version</key><integer>1</integer>
<key>textureFilename</key><string>digits.tga</string>
<key>itemWidth</key><integer>16</integer>
<key>itemHeight</key><integer>24</integer>
<key>firstChar</key><integer>48</integer>
</dict></plist>]])
    local fromList = CCLabelAtlas:create("42", TMP .. "/digits.plist")
    eq(32, fromList:getContentSize().width)
    eq(24, fromList:getContentSize().height)
    eq(nil, CCLabelAtlas:create("42", TMP .. "/none.plist"))
end)

test("bitmap-font labels", function()
    local fnt = font("mono.fnt")
    local label = CCLabelBMFont:create("abc", fnt)
    eq("abc", label:getString())
    eq(fnt, label:getFntFile())
    -- No width, left alignment: one line as long as the text.
    eq(24, label:getContentSize().width)
    eq(16, label:getContentSize().height)
    label:setString("ab", false)
    label:setCString("abcd")
    eq("abcd", label:getString())
    label:setWidth(20)
    label:setAlignment(2)
    label:setLineBreakWithoutSpace(true)
    label:setScale(2)
    label:setScaleX(1)
    label:setScaleY(1)
    label:setAnchorPoint(CCPointMake(0, 0))
    eq("abcd", label:getString(), "the caller's text, without the wrapping")
    label:updateString(false)

    label.opacity = 128
    eq(128, label.opacity)
    eq(128, label:getOpacity())
    expect_error("invalid type in variable assignment", function() label.opacity = "x" end)
    label:setColor(ccc3(10, 20, 30))
    local c = label:getColor()
    eq(10, c.r)
    label:setColor(ccc3(40, 50, 60))
    eq(40, c.r, "getColor reads the label's own colour")
    label:setOpacityModifyRGB(false)
    eq(false, label:isOpacityModifyRGB())

    expect_error("newString != __null", label.setString, label, nil)
    expect_error("newString != __null", label.setCString, label, nil)
    expect_error("Invalid params for CCLabelBMFont", CCLabelBMFont.create, CCLabelBMFont, "a", nil)
    expect_error("Invalid params for CCLabelBMFont", CCLabelBMFont.create, CCLabelBMFont, nil, fnt, 10, 0,
                 CCPointMake(0, 0))
    eq(nil, CCLabelBMFont:create("a", TMP .. "/none.fnt"))
    local wide = CCLabelBMFont:create("ab", fnt, 100, 1, CCPointMake(0, 0))
    eq(16, wide:getContentSize().width)

    -- Only glyph sprites of the font's image go below a label.
    expect_error("getName", label.addChild, label, CCNode:create())
    label:addChild(CCSprite:createWithTexture(CCTextureCache:sharedTextureCache():addImage(TMP .. "/mono.fnt.tga")))

    local empty = CCLabelBMFont:create()
    empty:setString("ab")
    empty:setFntFile(fnt)
    eq(16, empty:getContentSize().width)
    CCLabelBMFont:purgeCachedData()
end)

test("system-font labels", function()
    local label = CCLabelTTF:create("Hi", "Helvetica", 16)
    eq(1, label:getHorizontalAlignment())
    eq(0, label:getVerticalAlignment())
    local d = label:getDimensions()
    eq(0, d.width) eq(0, d.height)
    eq("Hi", label:getString())
    eq("Helvetica", label:getFontName())
    eq(16, label:getFontSize())
    label:setFontSize(20)
    label:setFontName("Arial")
    label:setDimensions(CCSizeMake(100, 30))
    eq(100, label:getContentSize().width)
    label:setHorizontalAlignment(0)
    label:setVerticalAlignment(2)
    eq(2, label:getVerticalAlignment())
    label:canStrok(false)
    label:canStrok(false)
    eq(0, label:getChildrenCount())
    CCLabelTTF:setGlobalStroke(false)
    label:canStrok(true)
    eq(0, label:getChildrenCount())
    CCLabelTTF:setGlobalStroke(true)

    expect_error("string != __null", label.setString, label, nil)
    expect_error("false", label.setVerticalAlignment, label, 3)
    expect_error("string != __null", CCLabelTTF.create, CCLabelTTF, nil, "Arial", 12)
    expect_error("false", CCLabelTTF.create, CCLabelTTF, "x", "Arial", 12, CCSizeMake(0, 0), 0, 7)
    local five = CCLabelTTF:create("x", "Arial", 12, CCSizeMake(40, 20), 2)
    eq(2, five:getHorizontalAlignment())
    eq(0, five:getVerticalAlignment())
    local none = CCLabelTTF:create()
    eq("Helvetica", none:getFontName())
    eq(nil, none:getTexture())
end)

test("cameras", function()
    local cam = CCCamera:new_local()
    local x, y, z = cam:getEyeXYZ(0, 0, 0)
    eq(0, x) eq(0, y) near(1.1920929e-07, z, 1e-12)
    eq(0, select(1, cam:getUpXYZ(0, 0, 0)))
    eq(1, select(2, cam:getUpXYZ(0, 0, 0)))
    eq(false, cam:isDirty())
    cam:setEyeXYZ(1, 2, 3)
    eq(true, cam:isDirty())
    x, y, z = cam:getEyeXYZ(9, 9, 9)
    eq(1, x) eq(2, y) eq(3, z)
    cam:setCenterXYZ(4, 5, 6)
    eq("<CCCamera | center = (4.00,5.00,6.00)>", cam:description())
    cam:locate()
    cam:restore()
    eq(false, cam:isDirty())
    cam:setDirty(true)
    eq(true, cam:isDirty())
    near(1.1920929e-07, CCCamera:getZEye(), 1e-12)
    local plain = CCCamera:new()
    plain:init()
    plain:release()
    local called = CCCamera()
    eq(0, select(1, called:getCenterXYZ(1, 1, 1)))
end)

test("a horizontal alignment outside the known values is drawn as the default", function()
    local label = CCLabelTTF:create("text", "Arial", 12)
    label:setHorizontalAlignment(255)
    eq(255, label:getHorizontalAlignment())
    expect_error("error in function 'setVerticalAlignment'", label.setVerticalAlignment, label, -7)
    eq(true, label:getContentSize().width > 0)
end)

-- A bitmap-font label is a batch node, which requires one of its own children.
test("a bitmap-font label refuses to remove a node that is not its child", function()
    local label = CCLabelBMFont:create()
    expect_error("m_pChildren->containsObject(pSprite)", label.removeChild, label, label, false)
    expect_error("m_pChildren->containsObject(pSprite)", label.removeChild, label, CCNode:create(), true)
    label:removeChild(nil, true)
    -- Other nodes ignore a node that is not theirs.
    local node = CCNode:create()
    node:removeChild(label, true)
    eq(0, node:getChildrenCount())
end)

-- An atlas node that takes another atlas gives the first one back to the
-- script (it stayed refused for every change).
test("an atlas node gives back the atlas it lets go of", function()
    local tiles = image("tiles.tga", 64, 32)
    local node = CCAtlasNode:create(tiles, 16, 16, 4)
    local first = node:getTextureAtlas()
    local mine = CCTextureAtlas:createWithTexture(node:getTexture(), 1)
    first:retain()
    mine:retain()
    node:setTextureAtlas(mine)
    eq(4, mine:getCapacity())
    expect_error("change its quads through the node", mine.resizeCapacity, mine, 8)
    eq(true, first:resizeCapacity(8), "the node's first atlas")
    node:setTextureAtlas(nil)
    eq(true, mine:resizeCapacity(8), "an atlas the node let go of")
    node:setTextureAtlas(mine)
    expect_error("change its quads through the node", mine.resizeCapacity, mine, 2)
    node = nil
    collectgarbage("collect")
    bindtest.drain()
    eq(true, mine:resizeCapacity(2), "the atlas of an atlas node that ended")
    first:release()
    mine:release()
end)

-- A character-map label that drew one character of its new text, then all
-- of them, shows the whole new text; and what a script writes through the
-- handle to an atlas's quads shows in the next draw.
test("a label drawn whole after a shorter draw shows its text as it is now", function()
    bindtest.window(128, 128)
    local scene = bindtest.scene()
    bindtest.runScene(scene)
    -- Ten 16 x 24 cells: "1" red, "8" green, the others blue (TGA is BGRA).
    local header = string.char(0, 0, 2, 0, 0, 0, 0, 0) .. u16(0) .. u16(0) .. u16(160) .. u16(24) .. string.char(32, 0x28)
    local row = {}
    for x = 0, 159 do
        local cell = math.floor(x / 16)
        row[#row + 1] = cell == 1 and string.char(0, 0, 255, 255)
            or cell == 8 and string.char(0, 255, 0, 255) or string.char(255, 0, 0, 255)
    end
    local digits = put("coloured_digits.tga", header .. string.rep(table.concat(row), 24))
    local label = CCLabelAtlas:create("8888", digits, 16, 24, 48)
    label:setAnchorPoint(ccp(0, 0))
    label:setPosition(ccp(0, 0))
    scene:addChild(label)
    bindtest.frame()
    eq(0, (bindtest.pixel(8, 12)), "8 is green")
    label:setString("1111")
    label:setQuadsToDraw(1)
    bindtest.frame()
    label:setQuadsToDraw(4)
    bindtest.frame()
    for i = 0, 3 do
        local r, g = bindtest.pixel(i * 16 + 8, 12)
        eq(255, r, "character " .. i)
        eq(0, g, "character " .. i)
    end
    -- The handle turns the first quad into an "8"; the next frame shows it.
    local quads = label:getTextureAtlas():getQuads()
    bindtest.frame()
    quads.tl.texCoords.u = 0.8
    quads.bl.texCoords.u = 0.8
    quads.tr.texCoords.u = 0.9
    quads.br.texCoords.u = 0.9
    bindtest.frame()
    eq(0, (bindtest.pixel(8, 12)), "the first character drawn as an 8")
    eq(255, (bindtest.pixel(24, 12)), "the second character as it was")
    scene:removeChild(label, true)
end)
