-- A sprite batch node's atlas indices never drift: after every call a script
-- can make on a batch node or on the sprites it draws, its atlas holds one
-- quad per descendant and descendant i has atlas index i (the checker in
-- ../shared/batch_invariant.lua). A call that would break that is refused
-- with a Lua error.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or ""
local batchInvariant = dofile(here .. "../shared/batch_invariant.lua")
local batchTexture = dofile(here .. "../shared/kept_texture.lua")
bindtest.gl()

local function holds(batch, what)
    local why = batchInvariant(batch)
    if why then error((what or "the batch") .. ": " .. why, 2) end
end

local function spriteAt(batch, i)
    return tolua.cast(batch:getDescendants():objectAtIndex(i), "CCSprite")
end

-- A sprite with a child below it (z -1) and one above it (z 0).
-- A running scene holding a batch node of the test texture (room for 4 at first).
local function batchOnScene()
    local scene = bindtest.scene()
    bindtest.runScene(scene)
    local tex = batchTexture()
    local batch = CCSpriteBatchNode:createWithTexture(tex, 4)
    scene:addChild(batch)
    return scene, tex, batch
end

local function sandwich(tex)
    local s = CCSprite:createWithTexture(tex)
    s:addChild(CCSprite:createWithTexture(tex), -1)
    s:addChild(CCSprite:createWithTexture(tex), 0)
    return s
end

-- Three such sprites: a renumbering that started inside the second one's
-- subtree gave two sprites one index; the removals after it left more quads
-- than sprites, and the next insert at the end of the atlas stopped the
-- client on the descendants array's index check.
test("a renumbering that would give two sprites one index is refused", function()
    local scene, tex, batch = batchOnScene()
    local s = {}
    for i = 1, 3 do
        s[i] = sandwich(tex)
        batch:addChild(s[i])
    end
    bindtest.frame()
    holds(batch)
    eq(4, s[2]:getAtlasIndex(), "the second sprite, after its lower child")
    -- The subtree starts at 3: any other start gives some sprite another's index.
    for _, start in ipairs({0, 1, 2, 4, 5, 6}) do
        expect_error("the indices", batch.rebuildIndexInOrder, batch, s[2], start)
        holds(batch, "refused start " .. start)
    end
    eq(6, batch:rebuildIndexInOrder(s[2], 3))
    eq(9, batch:rebuildIndexInOrder(s[3], 6))
    holds(batch)
    batch:removeChild(s[3], true)
    local upper = tolua.cast(s[2]:getChildren():objectAtIndex(1), "CCSprite")
    s[2]:removeChild(upper, true)
    holds(batch)
    eq(5, batch:getTextureAtlas():getTotalQuads())
    expect_error("index <= m_uTotalQuads", batch.insertChild, batch, CCSprite:createWithTexture(tex), 6)
    local last = CCSprite:createWithTexture(tex)
    batch:insertChild(last, 5)
    holds(batch)
    eq(last, spriteAt(batch, 5))
    bindtest.frame()
    holds(batch)
    -- The batch keeps one quad per sprite: a quad written past them would
    -- grow the atlas alone, and a later insertion there would be taken
    -- against a list of sprites that is shorter.
    local atlas = batch:getTextureAtlas()
    local total = atlas:getTotalQuads()
    atlas:updateQuad(last:getQuad(), total - 1)
    expect_error("keeps one quad for each of its sprites", atlas.updateQuad, atlas, last:getQuad(), total)
    eq(total, atlas:getTotalQuads())
    expect_error("index <= m_uTotalQuads", batch.insertChild, batch, CCSprite:createWithTexture(tex), total + 1)
    holds(batch, "after the refused writes")
    bindtest.runScene(bindtest.scene())
end)

-- Sprites removed one after another, read between the removals through the
-- atlas and the list of descendants the script took before the first: each
-- read sees every removal done, as a list kept beside the batch does.
test("an atlas and a list held from before removals read every removal done", function()
    local scene, tex, batch = batchOnScene()
    local kept = {}
    for i = 1, 40 do
        kept[i] = CCSprite:createWithTexture(tex)
        batch:addChild(kept[i], i % 3)
    end
    bindtest.frame()
    local atlas, descendants = batch:getTextureAtlas(), batch:getDescendants()
    kept = {}
    for i = 0, descendants:count() - 1 do
        kept[#kept + 1] = spriteAt(batch, i)
    end
    local x = 7
    for round = 1, 30 do
        x = (x * 1103515245 + 12345) % 2147483648
        local gone = table.remove(kept, x % #kept + 1)
        batch:removeChild(gone, true)
        if round % 3 == 0 then
            eq(#kept, atlas:getTotalQuads(), "quads after removal " .. round)
            eq(#kept, descendants:count(), "descendants after removal " .. round)
            local k = x % #kept + 1
            eq(k - 1, kept[k]:getAtlasIndex(), "index after removal " .. round)
            eq(kept[k], tolua.cast(descendants:objectAtIndex(k - 1), "CCSprite"))
        end
    end
    holds(batch)
    bindtest.frame()
    holds(batch)
    bindtest.runScene(bindtest.scene())
end)

-- Random sequences of every call a script can make on batch nodes and their
-- sprites (adds in every form, inserts and appends at any index, removals in
-- every form, removal from the atlas, renumbering, reorders, sorts, frames,
-- atlas changes, enter and exit handlers that change the batch), seeded and
-- reproducible on either interpreter. The invariant is checked after about
-- one call in three and at the end; a failure names the seed, the step and
-- the calls before it.
local SEEDS, STEPS = 16, 300

-- A font of the letters a to j (8 x 16 glyphs on an opaque white TGA image):
-- a bitmap-font label is a batch node of its own glyphs.
local function font()
    local function put(name, bytes)
        local f = assert(io.open(TMP .. "/" .. name, "wb"))
        f:write(bytes)
        f:close()
        return TMP .. "/" .. name
    end
    local function u16(v) return string.char(v % 256, math.floor(v / 256) % 256) end
    put("glyphs.tga", string.char(0, 0, 2, 0, 0, 0, 0, 0) .. u16(0) .. u16(0) .. u16(80) .. u16(16)
        .. string.char(32, 0x28) .. string.rep(string.char(255, 255, 255, 255), 80 * 16))
    local lines = {
        'info face="T" size=16 padding=0,0,0,0',
        "common lineHeight=16 base=16 scaleW=80 scaleH=16 pages=1",
        'page id=0 file="glyphs.tga"',
        "chars count=10",
    }
    for k = 0, 9 do
        lines[#lines + 1] = string.format("char id=%d x=%d y=0 width=8 height=16 xoffset=0 yoffset=0 xadvance=8",
                                          97 + k, k * 8)
    end
    return put("glyphs.fnt", table.concat(lines, "\n"))
end

local function generator(seed)
    local state = seed % 2147483646 + 1
    return function(n)
        state = state * 16807 % 2147483647
        return state % n + 1
    end
end

local function runSeed(seed, tally)
    local rand = generator(seed)
    local scene = bindtest.scene()
    bindtest.runScene(scene)
    local tex = batchTexture()
    local other = CCRenderTexture:create(4, 4):getSprite():getTexture()
    -- A handle has one class at a time: the label is cast to the class of
    -- each call (a batch node's calls, or its own).
    local label = CCLabelBMFont:create("abc", font())
    local batches = {CCSpriteBatchNode:createWithTexture(tex, 2), CCSpriteBatchNode:createWithTexture(tex, 1), label}
    scene:addChild(batches[1])
    scene:addChild(label)
    -- The script keeps what it makes until the end of the run.
    local made = {batches[1], batches[2], batches[3]}
    for _, b in ipairs(batches) do b:retain() end
    local sprites = {}
    local trace = {}
    local inHandler = false
    local finished = false

    local function pick(list) return list[rand(#list)] end
    local function anySprite() return #sprites > 0 and pick(sprites) or nil end
    local function asBatch(b) return tolua.cast(b, "CCSpriteBatchNode") end
    local function anyBatch() return asBatch(pick(batches)) end
    local function z() return rand(5) - 3 end
    local function bool() return rand(2) == 1 end
    local function quads(b) return b:getTextureAtlas():getTotalQuads() end
    local function index(b) return rand(quads(b) + 4) - 2 end
    local function newSprite(depth)
        local s = CCSprite:createWithTexture(rand(12) == 1 and other or tex)
        s:setTag(rand(6))
        s:retain()
        made[#made + 1] = s
        sprites[#sprites + 1] = s
        for _ = 1, (depth > 0 and rand(3) - 1 or 0) do
            s:addChild(newSprite(depth - 1), z(), rand(6))
        end
        return s
    end
    -- A sprite of a batch, by its place among the descendants.
    local function described(b)
        local n = b:getDescendants():count()
        return n > 0 and spriteAt(b, rand(n) - 1) or anySprite()
    end
    local function target() return rand(3) == 1 and anySprite() or described(anyBatch()) end

    local ops
    ops = {
        {"new sprite", function() newSprite(2) end},
        {"batch addChild", function() anyBatch():addChild(newSprite(2)) end},
        {"batch addChild a known sprite", function() anyBatch():addChild(anySprite()) end},
        {"batch addChild z", function() anyBatch():addChild(anySprite(), z()) end},
        {"batch addChild z tag", function() anyBatch():addChild(anySprite(), z(), rand(6)) end},
        {"sprite addChild", function() target():addChild(newSprite(1), z()) end},
        {"sprite addChild a known sprite", function() target():addChild(anySprite(), z(), rand(6)) end},
        {"appendChild", function() anyBatch():appendChild(anySprite()) end},
        {"insertChild", function() local b = anyBatch(); b:insertChild(anySprite(), index(b)) end},
        {"insertChild new", function() local b = anyBatch(); b:insertChild(newSprite(2), index(b)) end},
        {"batch removeChild", function() local b = anyBatch(); b:removeChild(described(b), bool()) end},
        {"batch removeChildAtIndex", function()
            local b = anyBatch()
            b:removeChildAtIndex(rand(b:getChildrenCount() + 2) - 2, bool())
        end},
        {"batch removeChildByTag", function() anyBatch():removeChildByTag(rand(6), bool()) end},
        {"batch removeAllChildren", function() if rand(4) == 1 then anyBatch():removeAllChildrenWithCleanup(bool()) end end},
        {"removeFromParent", function() target():removeFromParentAndCleanup(bool()) end},
        {"sprite removeChild", function()
            local p = target()
            local c = p:getChildren()
            if c and c:count() > 0 then
                p:removeChild(tolua.cast(c:objectAtIndex(rand(c:count()) - 1), "CCNode"), bool())
            end
        end},
        {"sprite removeChildByTag", function() target():removeChildByTag(rand(6), bool()) end},
        {"sprite removeAllChildren", function() target():removeAllChildrenWithCleanup(bool()) end},
        {"removeSpriteFromAtlas", function() local b = anyBatch(); b:removeSpriteFromAtlas(described(b)) end},
        {"rebuildIndexInOrder", function()
            local b = anyBatch()
            local s = described(b)
            local at = rand(2) == 1 and b:lowestAtlasIndexInChild(s) or index(b)
            if rand(3) == 1 then at = s:getAtlasIndex() end
            b:rebuildIndexInOrder(s, at)
        end},
        {"batch reorderChild", function()
            local b = anyBatch()
            local c = b:getChildren()
            if c and c:count() > 0 then b:reorderChild(tolua.cast(c:objectAtIndex(rand(c:count()) - 1), "CCNode"), z()) end
        end},
        {"sprite reorderChild", function()
            local p = target()
            local c = p:getChildren()
            if c and c:count() > 0 then p:reorderChild(tolua.cast(c:objectAtIndex(rand(c:count()) - 1), "CCNode"), z()) end
        end},
        {"batch sortAllChildren", function() anyBatch():sortAllChildren() end},
        {"sprite sortAllChildren", function() target():sortAllChildren() end},
        {"reorderBatch", function() anyBatch():reorderBatch(bool()) end},
        {"frame", function() if not inHandler then bindtest.frame() end end},
        {"setBatchNode", function() target():setBatchNode(rand(2) == 1 and anyBatch() or nil) end},
        {"setAtlasIndex", function() local b = anyBatch(); target():setAtlasIndex(index(b)) end},
        {"setDisplayFrame", function()
            target():setDisplayFrame(CCSpriteFrame:createWithTexture(rand(4) == 1 and other or tex, CCRectMake(0, 0, 2, 2)))
        end},
        {"setTexture", function() target():setTexture(rand(4) == 1 and other or tex) end},
        {"setPosition", function() target():setPosition(rand(8), rand(8)) end},
        {"setVisible", function() target():setVisible(bool()) end},
        {"increaseAtlasCapacity", function() anyBatch():increaseAtlasCapacity() end},
        {"batch visit", function() anyBatch():visit() end},
        {"label setString", function()
            local text = {}
            for k = 1, rand(7) - 1 do text[k] = string.char(96 + rand(10)) end
            tolua.cast(label, "CCLabelBMFont"):setString(table.concat(text))
        end},
        {"updateTransform", function() target():updateTransform() end},
        {"setDirtyRecursively", function() target():setDirtyRecursively(bool()) end},
        -- The node's own rows, reached through the base class's table.
        {"CCNode addChild", function() CCNode.addChild(rand(2) == 1 and anyBatch() or target(), anySprite(), z()) end},
        {"CCNode removeChild", function() CCNode.removeChild(anyBatch(), target(), bool()) end},
        {"CCNode reorderChild", function() local s = target(); CCNode.reorderChild(s:getParent(), s, z()) end},
        {"setTextureAtlas", function()
            local atlas = CCTextureAtlas:createWithTexture(tex, rand(4))
            local quad = ccV3F_C4B_T2F_Quad:new_local()
            for _ = 1, rand(3) - 1 do atlas:insertQuad(quad, 0) end
            anyBatch():setTextureAtlas(atlas)
        end},
        {"batch in and out of the scene", function()
            local b = anyBatch()
            if b:getParent() then b:removeFromParentAndCleanup(bool()) else scene:addChild(b) end
        end},
        {"handler", function()
            local s = anySprite()
            if not s then return end
            s:registerScriptHandler(function(event)
                if finished or inHandler or (event.name ~= "enter" and event.name ~= "exit") then return end
                inHandler = true
                local op = pick(ops)
                trace[#trace + 1] = "  (" .. event.name .. " handler) " .. op[1]
                pcall(op[2])
                inHandler = false
            end)
        end},
    }

    for step = 1, STEPS do
        local op = ops[rand(#ops)]
        trace[#trace + 1] = op[1]
        local ok = pcall(op[2])
        if ok then tally[op[1]] = (tally[op[1]] or 0) + 1 end
        -- Read after some calls only: a removal's hole then meets the
        -- calls after it in the same frame, as a game's would.
        for i, b in ipairs(rand(3) == 1 and batches or {}) do
            local why = batchInvariant(asBatch(b))
            if why then
                local from = math.max(1, #trace - 30)
                error(string.format("seed %d, step %d (%s), batch %d: %s\nthe last calls:\n%s", seed, step,
                                    op[1], i, why, table.concat(trace, "\n", from)), 0)
            end
        end
        if #sprites > 60 then table.remove(sprites, 1) end
    end
    for i, b in ipairs(batches) do
        local why = batchInvariant(asBatch(b))
        if why then error(string.format("seed %d, at the end, batch %d: %s", seed, i, why), 0) end
    end
    finished = true
    bindtest.runScene(bindtest.scene())
    for _, object in ipairs(made) do object:release() end
    return ops
end

test("random calls on batch nodes keep one quad per sprite, each at its own index", function()
    local tally = {}
    local ops
    for seed = 1, SEEDS do ops = runSeed(seed, tally) end
    -- Every kind of call went through somewhere (a run that refused all of
    -- them would check nothing).
    for _, op in ipairs(ops) do
        if not tally[op[1]] then error("no call went through: " .. op[1]) end
    end
end)

-- A batched sprite that moves has its corners written straight into the
-- atlas; what a script reads of its quad is what it always was: the corners
-- of the last frame that drew it (those of a move not yet drawn come with the
-- next frame), with the sprite's colours and texture coordinates. The first
-- quad is the one a script's handle reaches: what a script writes there is
-- replaced by the sprite's own quad when the sprite moves.
test("a moved batched sprite's quad holds the corners of its last drawn frame", function()
    local _, tex, batch = batchOnScene()
    local first = CCSprite:createWithTexture(tex)
    batch:addChild(first)
    local s = CCSprite:createWithTexture(tex)
    batch:addChild(s)
    bindtest.frame()
    eq(1, s:getAtlasIndex())
    local drawn = {x = 0, y = 0, z = 0, w = 8, h = 8}
    local now = {x = 0, y = 0, z = 0, w = 8, h = 8}
    -- Each step changes the sprite, draws a frame or not, and reads the
    -- quad or not (a read makes the sprite's own corners; the steps after
    -- an unread move change what they are made from before they are read).
    local STEPS = {
        {"moved", function() s:setPosition(10, 20); now.x, now.y = 10, 20 end, true},
        {"moved again", function() s:setPosition(11.5, -3); now.x, now.y = 11.5, -3 end, true},
        {"moved, not drawn", function() s:setPosition(300, 7); now.x, now.y = 300, 7 end, false},
        {"moved twice", function() s:setPosition(40, 41); now.x, now.y = 40, 41 end, true, false},
        {"depth, not drawn", function() s:setVertexZ(5); now.z = 5 end, false},
        {"depth drawn", function() end, true},
        {"coloured", function() s:setColor(ccc3(10, 20, 30)) end, false},
        {"moved after the colour", function() s:setPosition(-6, 2); now.x, now.y = -6, 2 end, true, false},
        {"smaller rect, not drawn", function() s:setTextureRect(CCRect(0, 0, 4, 2)); now.w, now.h = 4, 2 end, false},
        {"smaller rect drawn", function() end, true},
        {"moved with the smaller rect", function() s:setPosition(3, 4); now.x, now.y = 3, 4 end, true},
    }
    for _, step in ipairs(STEPS) do
        local name = step[1]
        step[2]()
        if step[3] then
            bindtest.frame()
            for k, v in pairs(now) do drawn[k] = v end
        end
        if step[4] ~= false then
            -- The anchor is the middle of the content, the rect's size.
            local left, bottom = drawn.x - drawn.w / 2, drawn.y - drawn.h / 2
            local q = s:getQuad()
            eq(left, q.bl.vertices.x, name)
            eq(bottom, q.bl.vertices.y, name)
            eq(left + drawn.w, q.tr.vertices.x, name)
            eq(bottom + drawn.h, q.tr.vertices.y, name)
            eq(drawn.z, q.tl.vertices.z, name)
            eq(left, q.tl.vertices.x, name)
            eq(bottom, q.br.vertices.y, name)
        end
    end
    eq(10, s:getQuad().bl.colors.r, "the colour stays")
    eq(30, s:getQuad().tr.colors.b)

    local quads = batch:getTextureAtlas():getQuads()
    first:setPosition(50, 50)
    bindtest.frame()
    quads.tl.colors.r = 7
    eq(7, quads.tl.colors.r)
    first:setPosition(51, 50)
    bindtest.frame()
    eq(255, quads.tl.colors.r, "the sprite's own colour again")
    eq(first:getQuad().tl.vertices.x, quads.tl.vertices.x)
    eq(47, quads.tl.vertices.x)
end)

-- Seeded runs of changes to the sprites of a batch whose first quad a script
-- holds a handle to (and writes): after every frame the handle reads the
-- first sprite's own quad, field by field, as the sprite reports it.
test("a quads handle reads the first sprite's own quad after every frame", function()
    local CORNERS = {"tl", "bl", "tr", "br"}
    local FIELDS = {
        {"vertices", "x"}, {"vertices", "y"}, {"vertices", "z"}, {"colors", "r"}, {"colors", "g"},
        {"colors", "b"}, {"colors", "a"}, {"texCoords", "u"}, {"texCoords", "v"},
    }
    for seed = 1, 6 do
        local rand = generator(seed)
        local _, tex, batch = batchOnScene()
        local sprites = {}
        for i = 1, 6 do
            local s = CCSprite:createWithTexture(tex)
            s:setPosition(rand(100), rand(100))
            batch:addChild(s, rand(3) - 2)
            sprites[i] = s
        end
        bindtest.frame()
        local quads = batch:getTextureAtlas():getQuads()
        local ops = {
            {"move", function(s) s:setPosition(rand(200) / 2, rand(200) / 2) end},
            {"move", function(s) s:setPosition(rand(200) / 2, rand(200) / 2) end},
            {"rotate", function(s) s:setRotation(rand(8) * 45) end},
            {"colour", function(s) s:setColor(ccc3(rand(255), rand(255), rand(255))) end},
            {"opacity", function(s) s:setOpacity(rand(255)) end},
            {"rect", function(s) s:setTextureRect(CCRect(rand(4) - 1, rand(4) - 1, rand(4), rand(4))) end},
            {"flip", function(s) s:setFlipX(not s:isFlipX()) end},
            {"visible", function(s) s:setVisible(not s:isVisible()) end},
            {"z", function(s) batch:reorderChild(s, rand(5) - 3) end},
            {"depth", function(s) s:setVertexZ(rand(3) - 2) end},
            {"handle written, first sprite moved", function()
                quads.tl.colors.r = rand(255)
                quads.br.texCoords.u = 0.25
                quads.bl.vertices.x = -1
                local first = spriteAt(batch, 0)
                first:setPosition(first:getPositionX() + 1, first:getPositionY())
            end},
        }
        local trace = {}
        for step = 1, 60 do
            for _ = 1, rand(3) - 1 do
                local op = ops[rand(#ops)]
                trace[#trace + 1] = op[1]
                op[2](sprites[rand(#sprites)])
            end
            bindtest.frame()
            local own = spriteAt(batch, 0):getQuad()
            for _, c in ipairs(CORNERS) do
                for _, f in ipairs(FIELDS) do
                    local want, got = own[c][f[1]][f[2]], quads[c][f[1]][f[2]]
                    if want ~= got then
                        error(string.format("seed %d, step %d: %s.%s.%s is %s through the handle, %s in the sprite\n"
                                            .. "the last changes: %s", seed, step, c, f[1], f[2], tostring(got),
                                            tostring(want), table.concat(trace, ", ", math.max(1, #trace - 8))), 0)
                    end
                end
            end
        end
    end
end)
