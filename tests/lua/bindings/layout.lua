-- The layout-loading layer: reading layout files into trees, the layer's id
-- and its timelines. The files are written here byte by byte.

-- A layout file with one root node of the given class: magic, version 3,
-- one cache entry (the class name, big-endian length), no sequences,
-- auto-play -1, then the root record without properties or children.
local function layoutFile(name, class)
    local path = TMP .. "/" .. name
    local f = assert(io.open(path, "wb"))
    f:write("ibcc", string.char(0x04, 0x02, 0, #class), class,
            string.char(0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01))
    f:close()
    return path
end

test("readCCBIByFileName gives a CCBLayer root", function()
    local path = layoutFile("layer.ccbi", "CCBLayer")
    local layer = CCBLayer:readCCBIByFileName(nil, path)
    eq("CCBLayer", tolua.type(layer))
    eq(0, layer:getID())
    layer:setID(42)
    eq(42, layer:getID())
    -- No timelines are attached: both forms do nothing and do not fail.
    layer:runAnimation("intro")
    layer:runAnimation("intro", 1.5)
    local again = CCBLayer:readCCBIByFileName(CCNode:create(), path)
    eq("CCBLayer", tolua.type(again))
end)

test("readCCBINode reads with the default loaders only", function()
    eq(nil, CCBLayer:readCCBINode(layoutFile("layer2.ccbi", "CCBLayer")))
    local node = CCBLayer:readCCBINode(layoutFile("node.ccbi", "CCNode"))
    eq("CCNode", tolua.type(node))
    -- A root of another class is no CCBLayer handle.
    eq(nil, CCBLayer:readCCBIByFileName(nil, layoutFile("node2.ccbi", "CCNode")))
end)

test("missing and corrupt files give nil", function()
    eq(nil, CCBLayer:readCCBIByFileName(nil, TMP .. "/none.ccbi"))
    local path = TMP .. "/bad.ccbi"
    local f = assert(io.open(path, "wb"))
    f:write("ibcc", string.char(0x04, 0x02, 0, 200), "short")
    f:close()
    eq(nil, CCBLayer:readCCBINode(path))
end)

test("argument checks", function()
    expect_error("error in function 'readCCBINode'", CCBLayer.readCCBINode, CCBLayer, {})
    local layer = CCBLayer:readCCBIByFileName(nil, layoutFile("layer3.ccbi", "CCBLayer"))
    expect_error("error in function 'setID'", layer.setID, layer, "x")
end)
