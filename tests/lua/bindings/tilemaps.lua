-- TMX tile maps from scripts. TMP is a fresh folder.

bindtest.gl()

local function put(name, bytes)
    local f = assert(io.open(TMP .. "/" .. name, "wb"))
    f:write(bytes)
    f:close()
    return TMP .. "/" .. name
end

local function le(n, bytes)
    local t = {}
    for i = 1, bytes do
        t[i] = string.char(n % 256)
        n = math.floor(n / 256)
    end
    return table.concat(t)
end

local B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
local function base64(s)
    local out = {}
    for i = 1, #s, 3 do
        local a, b, c = s:byte(i, i + 2)
        local n = a * 65536 + (b or 0) * 256 + (c or 0)
        local chars = {}
        for k = 3, 0, -1 do
            local v = math.floor(n / 64 ^ k) % 64
            chars[#chars + 1] = B64:sub(v + 1, v + 1)
        end
        if not b then chars[3], chars[4] = "=", "=" elseif not c then chars[4] = "=" end
        out[#out + 1] = table.concat(chars)
    end
    return table.concat(out)
end

-- "tiles.tga": five 8 x 8 tiles in a row (GIDs 1 to 5), uncompressed BGRA.
local function writeTileset()
    local header = string.char(0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0) .. le(40, 2) .. le(8, 2) .. string.char(32, 8)
    local colours = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}, {0, 255, 255}}
    local px = {}
    for y = 1, 8 do
        for x = 0, 39 do
            local c = colours[math.floor(x / 8) + 1]
            px[#px + 1] = string.char(c[1], c[2], c[3], 255)
        end
    end
    put("tiles.tga", header .. table.concat(px))
end
writeTileset()

local function layerXml(name, w, h, gids, extra)
    local bytes = {}
    for i, g in ipairs(gids) do bytes[i] = le(g, 4) end
    return string.format('<layer name="%s" width="%d" height="%d"%s><data encoding="base64">%s</data></layer>',
                         name, w, h, extra or "", base64(table.concat(bytes)))
end

local function mapXml(w, h, body, props)
    return string.format('<?xml version="1.0"?><map version="1.0" orientation="orthogonal" width="%d" height="%d" '
                         .. 'tilewidth="8" tileheight="8">%s<tileset name="ts" firstgid="1" tilewidth="8" tileheight="8">'
                         .. '<image source="tiles.tga"/><tile id="1"><properties><property name="k" value="v"/>'
                         .. '</properties></tile></tileset>%s</map>', w, h, props or "", body)
end

local function filled(n, gid)
    local t = {}
    for i = 1, n do t[i] = gid end
    return t
end

local MAP = mapXml(10, 8, layerXml("ground", 10, 8, filled(80, 1))
                   .. layerXml("hidden", 10, 8, filled(80, 2), ' visible="0"')
                   .. layerXml("top", 3, 1, {2, 0, 3})
                   .. '<objectgroup name="spawn"><object name="hero" x="8" y="16"/></objectgroup>',
                   '<properties><property name="music" value="calm"/></properties>')

test("a map from TMX text", function()
    local map = CCTMXTiledMap:createWithXML(MAP, TMP)
    assert(map, "the map loads")
    assert(map:layerNamed("top"), "the second visible layer")
    local size = map:getMapSize()
    eq(10, size.width) eq(8, size.height)
    size.width = 99
    eq(10, map:getMapSize().width, "getMapSize is a copy")
    eq(8, map:getTileSize().width)
    eq(CCTMXOrientationOrtho, map:getMapOrientation())
    eq("calm", map:propertyNamed("music"):getCString())
    eq(nil, map:propertyNamed("nothing"))
    eq("v", tolua.cast(map:propertiesForGID(2):objectForKey("k"), "CCString"):getCString())
    eq(nil, map:propertiesForGID(3))
    eq(nil, map:layerNamed("hidden"))
    eq(nil, map:layerNamed("nothing"))
    expect_error("Invalid layer name!", map.layerNamed, map, "")
    local group = map:objectGroupNamed("spawn")
    eq("spawn", group:getGroupName())
    eq(1, group:getObjects():count())
    eq("8", tolua.cast(group:objectNamed("hero"):objectForKey("x"), "CCString"):getCString())
    eq(nil, group:objectNamed("villain"))
    eq(nil, group:propertyNamed("nothing"))
    group:setGroupName("renamed")
    eq(group, map:objectGroupNamed("renamed"))
    expect_error("Invalid group name!", map.objectGroupNamed, map, "")
    eq(1, map:getObjectGroups():count())
end)

test("layers: names, cells and GIDs", function()
    local map = CCTMXTiledMap:createWithXML(MAP, TMP)
    local layer = map:layerNamed("ground")
    eq("ground", layer:getLayerName())
    layer:setLayerName("floor")
    eq("floor", layer:getLayerName())
    eq(layer, map:layerNamed("floor"))
    eq(10, layer:getLayerSize().width)
    eq(8, layer:getMapTileSize().height)
    eq(CCTMXOrientationOrtho, layer:getLayerOrientation())
    eq(1, layer:tileGIDAt(CCPointMake(9, 7)))
    expect_error("TMXLayer: invalid position", layer.tileGIDAt, layer, CCPointMake(10, 0))
    expect_error("TMXLayer: invalid position", layer.tileGIDAt, layer, CCPointMake(0, 8))
    expect_error("TMXLayer: invalid position", layer.tileGIDAt, layer, CCPointMake(-1, 0))

    layer:setTileGID(5, CCPointMake(2, 3), kCCTMXTileHorizontalFlag)
    eq(5, layer:tileGIDAt(CCPointMake(2, 3)))
    layer:setTileGID(4, CCPointMake(2, 3))
    eq(4, layer:tileGIDAt(CCPointMake(2, 3)))
    -- The three-argument form falls back to the two-argument one, whose
    -- check of the position raises the error.
    local err = expect_error("error in function 'setTileGID'.", layer.setTileGID, layer, 4)
    assert(string.find(err, "argument #3", 1, true), err)
    expect_error("TMXLayer: invalid position", layer.setTileGID, layer, 1, CCPointMake(0, 9))

    local p = layer:positionAt(CCPointMake(0, 0))
    eq(0, p.x) eq(56, p.y)
    local sprite = layer:tileAt(CCPointMake(1, 1))
    eq(sprite, layer:tileAt(CCPointMake(1, 1)))
    eq(0, sprite:getTextureRect().origin.x)
    layer:removeTileAt(CCPointMake(1, 1))
    eq(0, layer:tileGIDAt(CCPointMake(1, 1)))
    eq(nil, layer:tileAt(CCPointMake(1, 1)))
    eq(7, layer:setTiles(7))
    eq(1, layer:tileGIDAt(CCPointMake(0, 0)), "setTiles leaves the cells")
    assert(layer:getTiles() ~= nil)
    expect_error("addChild: is not supported on CCTMXLayer", layer.addChild, layer, CCSprite:create())
    expect_error("addChild: is not supported on CCTMXLayer", layer.addChild, layer, CCSprite:create(), 1, 2)
    eq(nil, layer:propertyNamed("none"))

    layer:releaseMap()
    eq(nil, layer:getTiles())
    expect_error("TMXLayer: the tiles map has been released", layer.tileGIDAt, layer, CCPointMake(0, 0))
    expect_error("TMXLayer: the tiles map has been released", layer.tileAt, layer, CCPointMake(0, 0))
    expect_error("TMXLayer: the tiles map has been released", layer.removeTileAt, layer, CCPointMake(0, 0))
end)

test("maps that cannot be read", function()
    eq(nil, CCTMXTiledMap:createWithXML("this is not TMX", TMP))
    eq(nil, CCTMXTiledMap:createWithXML(mapXml(1, 1, '<layer name="a" width="1" height="1"><data encoding="csv">1</data></layer>'), TMP))
    eq(nil, CCTMXTiledMap:create(TMP .. "/missing.tmx"))
    expect_error("TMXTiledMap: tmx file should not bi nil", CCTMXTiledMap.create, CCTMXTiledMap, "")
    expect_error("TMXTiledMap: tmx file should not bi nil", CCTMXTiledMap.create, CCTMXTiledMap, nil)
    local path = put("level.tmx", MAP)
    local map = CCTMXTiledMap:create(path)
    eq("ground", map:layerNamed("ground"):getLayerName())
end)

test("the map info and its parser rows", function()
    local info = CCTMXMapInfo:formatWithXML(MAP, TMP)
    eq(3, info:getLayers():count())
    eq(1, info:getTilesets():count())
    eq("", info:getTMXFileName())
    eq(false, info:parseXMLString(""))
    eq(false, info:parseXMLString(nil))
    eq(nil, CCTMXMapInfo:formatWithXML("<map", TMP))
    eq(nil, CCTMXMapInfo:formatWithTMXFile(TMP .. "/missing.tmx"))

    local attrs = 'name="extra" width="2" height=\'1\' visible=0'
    eq(attrs, info:startElement(nil, "layer", attrs))
    eq(4, info:getLayers():count())
    eq(TMXPropertyLayer, info:getParentElement())
    info:startElement(nil, "property", 'name="p" value="q"')
    local li = tolua.cast(info:getLayers():lastObject(), "CCTMXLayerInfo")
    eq("q", tolua.cast(li:getProperties():objectForKey("p"), "CCString"):getCString())
    info:endElement(nil, "layer")
    eq(TMXPropertyNone, info:getParentElement())
    info:startElement(nil, "data", 'encoding="base64"')
    eq(true, info:getStoringCharacters())
    eq(TMXLayerAttribNone + TMXLayerAttribBase64, info:getLayerAttribs())
    info:textHandler(nil, base64(le(3, 4) .. le(4, 4)), 12)
    eq(base64(le(3, 4) .. le(4, 4)), info:getCurrentString())
    expect_error("the length passes the end of the text", info.textHandler, info, nil, "abc", 4)
    info:endElement(nil, "data")
    eq(false, info:getStoringCharacters())
    eq("", info:getCurrentString())
    info:startElement(nil, "map", nil)
    info:setCurrentString("abc")
    eq("abc", info:getCurrentString())
    info:setTMXFileName("x.tmx")
    eq("x.tmx", info:getTMXFileName())
    expect_error("currentString", info.setCurrentString, info, nil)
    info:setParentGID(4294967295.5)
    eq(4294967295, info:getParentGID())
    info:setLayers(nil)
    info:startElement(nil, "layer", 'name="again" width="1" height="1"')
    eq(1, info:getLayers():count())

    -- Before a layer has loaded its image the tileset has no columns.
    local ts = tolua.cast(info:getTilesets():objectAtIndex(0), "CCTMXTilesetInfo")
    eq(0, ts:rectForGID(2).origin.x)
    ts = CCTMXTiledMap:createWithXML(MAP, TMP):layerNamed("ground"):getTileSet()
    local r = ts:rectForGID(2 + kCCTMXTileVerticalFlag)
    eq(8, r.origin.x) eq(0, r.origin.y) eq(8, r.size.width)
end)

test("a layer built by the script", function()
    local info = CCTMXMapInfo:formatWithXML(MAP, TMP)
    local ts = tolua.cast(info:getTilesets():objectAtIndex(0), "CCTMXTilesetInfo")
    local li = tolua.cast(info:getLayers():objectAtIndex(2), "CCTMXLayerInfo")
    expect_error("layerInfo && mapInfo", CCTMXLayer.create, CCTMXLayer, ts, nil, info)
    local layer = CCTMXLayer:create(ts, li, info)
    eq("top", layer:getLayerName())
    eq(nil, CCTMXLayer:create(ts, li, info), "the layer info's tiles went to the first layer")
    layer:setupTiles()
    eq(2, layer:getTextureAtlas():getTotalQuads())
    expect_error("TMX: Only 1 tileset per layer is supported", layer.setupTiles, layer)
    eq(ts, layer:getTileSet())
    layer:setTileSet(nil)
    expect_error("TMXLayer: the layer has no tileset", layer.tileAt, layer, CCPointMake(0, 0))
    expect_error("TMXLayer: invalid gid", layer.setTileGID, layer, 1, CCPointMake(1, 0))
    layer:setLayerOrientation(CCTMXOrientationIso)
    eq(CCTMXOrientationIso, layer:getLayerOrientation())
    layer:setLayerSize(CCSizeMake(30, 30))
    expect_error("TMXLayer: invalid position", layer.tileGIDAt, layer, CCPointMake(0, 2))
end)

test("tile-set images and external tile sets outside the game's folders are refused", function()
    local function logged(text)
        for _, l in ipairs(bindtest.log()) do
            if string.find(l, text, 1, true) then return true end
        end
        return false
    end
    -- (An absolute name is taken below the map's folder as well.)
    for _, source in ipairs({"../../../../../../etc/passwd", "sub/../../../../../../../etc/passwd"}) do
        local xml = mapXml(2, 1, layerXml("ground", 2, 1, {1, 1})):gsub('source="tiles.tga"', 'source="' .. source .. '"')
        eq(nil, CCTMXTiledMap:createWithXML(xml, TMP), source)
        assert(logged("outside the game's folders"), "logged: " .. source)
        local external = '<?xml version="1.0"?><map version="1.0" orientation="orthogonal" width="2" height="1" '
            .. 'tilewidth="8" tileheight="8"><tileset firstgid="1" source="' .. source .. '"/>'
            .. layerXml("ground", 2, 1, {1, 1}) .. '</map>'
        local info = CCTMXMapInfo:formatWithXML(external, TMP)
        eq(0, info and info:getTilesets():count() or 0, "no tile set read from " .. source)
    end
end)

-- A tile of a layer in a running scene whose exit handler changes the layer
-- while the layer removes the tile. Each row: how the layer removes the tile,
-- what the handler does, and the quads the layer draws afterwards.
local TILE_EXITS = {
    {"removeChild; the handler removes the tile again",
     remove = function(layer, tile) layer:removeChild(tile, true) end,
     onExit = function(layer, tile) layer:removeChild(tile, true) end, quads = 79},
    {"removeTileAt; the handler removes the tile again",
     remove = function(layer, tile, pos) layer:removeTileAt(pos) end,
     onExit = function(layer, tile) layer:removeChild(tile, true) end, quads = 79},
    {"removeChild; the handler removes the cell's tile by its place",
     remove = function(layer, tile) layer:removeChild(tile, true) end,
     onExit = function(layer, tile, pos) layer:removeTileAt(pos) end, quads = 79},
    {"removeAllChildrenWithCleanup; the handler removes another tile",
     remove = function(layer) layer:removeAllChildrenWithCleanup(true) end,
     onExit = function(layer, tile, pos, other) layer:removeChild(other, true) end, quads = 78, children = 0},
}

for _, row in ipairs(TILE_EXITS) do
    test("a tile whose exit handler changes its layer: " .. row[1], function()
        local scene = bindtest.scene()
        bindtest.runScene(scene)
        local map = CCTMXTiledMap:createWithXML(MAP, TMP)
        scene:addChild(map)
        local layer = map:layerNamed("ground")
        local pos, otherPos = CCPointMake(2, 2), CCPointMake(4, 4)
        -- The tile comes last among the children: the layer empties from the last.
        local other = layer:tileAt(otherPos)
        local tile = layer:tileAt(pos)
        tile:retain()
        eq(80, layer:getTextureAtlas():getTotalQuads())
        local ran = 0
        tile:registerScriptHandler(function(e)
            if e.name == "exit" then
                ran = ran + 1
                if ran == 1 then row.onExit(layer, tile, pos, other) end
            end
        end)
        bindtest.drain()
        row.remove(layer, tile, pos)
        eq(1, ran)
        eq(nil, tile:getParent())
        local children = row.children or 1
        eq(children, layer:getChildrenCount(), "the other tile stays unless removed")
        eq(0, layer:tileGIDAt(pos))
        eq(row.quads, layer:getTextureAtlas():getTotalQuads())
        bindtest.frame()
        -- The layer goes on: a tile elsewhere comes and goes.
        local again = layer:tileAt(CCPointMake(6, 6))
        eq(children + 1, layer:getChildrenCount())
        layer:removeChild(again, true)
        eq(row.quads - 1, layer:getTextureAtlas():getTotalQuads())
        bindtest.frame()
        tile:release()
    end)
end

test("a setter whose old value holds the last reference of its map piece", function()
    local function holding(o)
        local d = CCDictionary:create()
        d:setObject(o, "owner")
        return d
    end
    -- Each row: name; build() -> the piece, a getter, its setter. Only the
    -- value the setter lets go of holds the piece once the pool drains.
    local ROWS = {
        {"a map's properties", function()
            local map = CCTMXTiledMap:createWithXML(MAP, TMP)
            map:setProperties(holding(map))
            return map, map.getProperties, map.setProperties
        end},
        {"a map's object groups", function()
            local map = CCTMXTiledMap:createWithXML(MAP, TMP)
            map:setObjectGroups(CCArray:createWithObject(map))
            return map, map.getObjectGroups, map.setObjectGroups
        end},
        {"a layer's properties", function()
            local map = CCTMXTiledMap:createWithXML(MAP, TMP)
            local layer = map:layerNamed("ground")
            layer:setProperties(holding(layer))
            map:removeChild(layer, true)
            return layer, layer.getProperties, layer.setProperties
        end},
        {"an object group's properties", function()
            local map = CCTMXTiledMap:createWithXML(MAP, TMP)
            local group = map:objectGroupNamed("spawn")
            group:setProperties(holding(group))
            map:setObjectGroups(CCArray:create())
            return group, group.getProperties, group.setProperties
        end},
        {"an object group's objects", function()
            local map = CCTMXTiledMap:createWithXML(MAP, TMP)
            local group = map:objectGroupNamed("spawn")
            group:setObjects(CCArray:createWithObject(group))
            map:setObjectGroups(CCArray:create())
            return group, group.getObjects, group.setObjects
        end},
        {"a layer description's properties", function()
            local info = CCTMXMapInfo:formatWithXML(MAP, TMP)
            local li = tolua.cast(info:getLayers():objectAtIndex(0), "CCTMXLayerInfo")
            li:setProperties(holding(li))
            info:setLayers(CCArray:create())
            return li, li.getProperties, li.setProperties
        end},
    }
    for _, row in ipairs(ROWS) do
        local piece, get, set = row[2]()
        bindtest.drain()
        get(piece)
        local new = CCDictionary:create()
        if get == CCTMXTiledMap.getObjectGroups or get == CCTMXObjectGroup.getObjects then
            new = CCArray:create()
        end
        new:retain()
        set(piece, new)
        expect_error("invalid 'self'", get, piece)
        bindtest.drain()
        eq(1, bindtest.retainCount(new), row[1])
        new:release()
    end
end)

test("a 300 x 300 layer reads and changes like a small one", function()
    -- More tiles than one draw of 16-bit indices names; every 7th cell empty.
    -- Cell c (from 0) holds GID 0 when 7 divides c + 1, else 1 + (c + 1) % 3:
    -- a pattern of 21 cells (84 bytes, a whole number of base64 groups), so
    -- the layer's data is the pattern's text repeated.
    local W = 300
    local period = {}
    for i = 1, 21 do period[i] = le((i % 7 == 0) and 0 or 1 + i % 3, 4) end
    period = table.concat(period)
    local whole = math.floor(W * W / 21)
    local data = string.rep(base64(period), whole) .. base64(period:sub(1, 4 * (W * W - 21 * whole)))
    local map = CCTMXTiledMap:createWithXML(mapXml(W, W, string.format(
        '<layer name="ground" width="%d" height="%d"><properties><property name="kind" value="grass"/></properties>'
        .. '<data encoding="base64">%s</data></layer>', W, W, data)), TMP)
    assert(map, "the map loads")
    local layer = map:layerNamed("ground")
    eq("grass", layer:propertyNamed("kind"):getCString())
    eq(W * W - math.floor(W * W / 7), layer:getTextureAtlas():getTotalQuads())
    local far = CCPointMake(W - 1, W - 1)
    eq(1 + (W * W) % 3, layer:tileGIDAt(far))
    local p = layer:positionAt(far)
    eq(8 * (W - 1), p.x) eq(0, p.y)
    local sprite = layer:tileAt(far)
    eq(8 * (W - 1), sprite:getPositionX())
    eq(layer:getTextureAtlas():getTotalQuads() - 1, sprite:getAtlasIndex())
    -- An empty cell past the first 16,384 quads gets a tile; the far sprite's
    -- quad moves up by one.
    local empty = CCPointMake(1, 100) -- cell 30001, the 30002nd: 7 divides 30002
    eq(0, layer:tileGIDAt(empty))
    layer:setTileGID(2, empty, kCCTMXTileVerticalFlag)
    eq(2, layer:tileGIDAt(empty))
    eq(layer:getTextureAtlas():getTotalQuads() - 1, sprite:getAtlasIndex())
    layer:setTileGID(3, far)
    eq(16, sprite:getTextureRect().origin.x)
    layer:removeTileAt(CCPointMake(0, 200))
    eq(0, layer:tileGIDAt(CCPointMake(0, 200)))
    eq(layer:getTextureAtlas():getTotalQuads() - 1, sprite:getAtlasIndex())
    layer:removeTileAt(far)
    eq(nil, layer:tileAt(far))
    eq(0, layer:tileGIDAt(far))
    map:visit()
end)

-- The batch node's atlas calls, inherited by a layer, would leave its tiles
-- and its quads apart: a tile sprite taken out of the atlas made the removal
-- of the last tile take out a quad past the atlas's end (an engine assertion).
test("a layer's quads change through its tiles only", function()
    local map = CCTMXTiledMap:createWithXML(MAP, TMP)
    local layer = map:layerNamed("ground")
    local tile = layer:tileAt(CCPointMake(1, 1))
    local tex = tile:getTexture()
    local text = "TMXLayer: the layer's quads follow its tiles"
    local CALLS = {
        {"removeSpriteFromAtlas", function() layer:removeSpriteFromAtlas(tile) end},
        {"rebuildIndexInOrder", function() layer:rebuildIndexInOrder(tile, tile:getAtlasIndex()) end},
        {"insertChild", function() layer:insertChild(CCSprite:createWithTexture(tex), 0) end},
        {"appendChild", function() layer:appendChild(CCSprite:createWithTexture(tex)) end},
        {"setTextureAtlas", function() layer:setTextureAtlas(CCTextureAtlas:createWithTexture(tex, 4)) end},
    }
    local quads = layer:getTextureAtlas():getTotalQuads()
    for _, call in ipairs(CALLS) do
        expect_error(text, call[2])
        eq(quads, layer:getTextureAtlas():getTotalQuads(), call[1])
    end
    -- Through a handle cast to the batch node's class too.
    tolua.cast(layer, "CCSpriteBatchNode")
    for _, call in ipairs(CALLS) do
        expect_error(text, call[2])
        eq(quads, layer:getTextureAtlas():getTotalQuads(), call[1] .. " on a batch node handle")
    end
    tolua.cast(layer, "CCTMXLayer")
    -- The tiles still come and go with their quads.
    layer:removeTileAt(CCPointMake(9, 7))
    layer:removeTileAt(CCPointMake(1, 1))
    eq(quads - 2, layer:getTextureAtlas():getTotalQuads())
    layer:setTileGID(2, CCPointMake(9, 7))
    eq(quads - 1, layer:getTextureAtlas():getTotalQuads())
end)

-- Tile sprites taken out one by one, nothing else read between: a list of
-- the layer's sprites held from before, the children and the tags read
-- afterwards see every sprite that stays, in the order of its cell, and a
-- sprite taken out without cleanup goes on as a sprite of another node.
test("a layer read after its tile sprites were taken out one by one", function()
    local map = CCTMXTiledMap:createWithXML(MAP, TMP)
    local layer = map:layerNamed("ground")
    local tiles = {}
    for i = 79, 0, -3 do
        tiles[#tiles + 1] = layer:tileAt(CCPointMake(i % 10, math.floor(i / 10)))
    end
    local held = layer:getDescendants()
    local kept = CCNode:create()
    local out = tiles[2]
    out:retain()
    layer:removeChild(out, false)
    kept:addChild(out)
    out:release()
    local gone = {[out:getTag()] = true, [tiles[5]:getTag()] = true, [tiles[7]:getTag()] = true,
                  [tiles[9]:getTag()] = true}
    local cell9 = tiles[9]:getTag()
    layer:removeChildByTag(tiles[5]:getTag(), true)
    tiles[7]:removeFromParentAndCleanup(true)
    layer:removeTileAt(CCPointMake(cell9 % 10, math.floor(cell9 / 10)))
    eq(#tiles - 4, held:count())
    eq(#tiles - 4, layer:getChildrenCount())
    local last = -1
    for i = 0, held:count() - 1 do
        local s = tolua.cast(held:objectAtIndex(i), "CCSprite")
        assert(s, "a sprite at " .. i)
        assert(not gone[s:getTag()], "a sprite taken out is listed: " .. s:getTag())
        assert(s:getTag() > last, "in the order of the cells")
        last = s:getTag()
        eq(s, layer:getChildByTag(s:getTag()))
        -- Its quad: one per cell with a tile before it.
        local before = 0
        for tag in pairs(gone) do
            if tag < s:getTag() then before = before + 1 end
        end
        eq(s:getTag() - before, s:getAtlasIndex(), "the index of the sprite of " .. s:getTag())
    end
    for tag in pairs(gone) do
        eq(nil, layer:getChildByTag(tag), "no sprite at " .. tag)
        eq(0, layer:tileGIDAt(CCPointMake(tag % 10, math.floor(tag / 10))))
    end
    eq(76, layer:getTextureAtlas():getTotalQuads())
    eq(nil, out:getBatchNode())
    eq(kept, out:getParent())
    -- The cell taken out takes a tile again and gives a new sprite for it.
    local pos = CCPointMake(out:getTag() % 10, math.floor(out:getTag() / 10))
    layer:setTileGID(3, pos)
    local again = layer:tileAt(pos)
    assert(again and again ~= out, "a new sprite for the cell")
    eq(77, layer:getTextureAtlas():getTotalQuads())
end)
