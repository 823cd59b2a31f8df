-- The sprite batch node's invariant, read through the script interface:
--   * its atlas holds exactly one quad per descendant (the batch's list of
--     the sprites it draws),
--   * descendant i has atlas index i and names this batch as its batch node,
--     and no sprite is listed twice,
--   * every sprite that names this batch and hangs below it through sprites
--     the batch draws is listed; a listed sprite's parent is the batch or a
--     listed sprite.
-- A sprite the batch draws may also have no parent (a script appended it to
-- the atlas only). Load it relative to the calling script:
--   local here = debug.getinfo(1, "S").source:match("^@(.*/)") or ""
--   local batchInvariant = dofile(here .. "../shared/batch_invariant.lua")
--   local why = batchInvariant(batch)   -- nil when the invariant holds
-- The walk uses a work list: a deep tree costs no Lua or C stack.

local function asSprite(object)
    return object and tolua.cast(object, "CCSprite")
end

return function(batch)
    local atlas = batch:getTextureAtlas()
    if not atlas then
        return "the batch node has no atlas"
    end
    local descendants = batch:getDescendants()
    local n = descendants and descendants:count() or 0
    local quads = atlas:getTotalQuads()
    if quads ~= n then
        return string.format("%d quads for %d descendants", quads, n)
    end
    if atlas:getCapacity() < quads then
        return string.format("%d quads in a capacity of %d", quads, atlas:getCapacity())
    end
    local listed = {}
    for i = 0, n - 1 do
        local sprite = asSprite(descendants:objectAtIndex(i))
        if listed[sprite] then
            return string.format("descendant %d is listed at %d too", i, listed[sprite])
        end
        listed[sprite] = i
        if sprite:getAtlasIndex() ~= i then
            return string.format("descendant %d has atlas index %d", i, sprite:getAtlasIndex())
        end
        if sprite:getBatchNode() ~= batch then
            return string.format("descendant %d names another batch node", i)
        end
    end
    for i = 0, n - 1 do
        local parent = asSprite(descendants:objectAtIndex(i)):getParent()
        if parent and parent ~= batch and listed[parent] == nil then
            return string.format("descendant %d hangs below a node the batch does not draw", i)
        end
    end
    -- The tree, through the nodes the batch draws (their children are
    -- sprites): every sprite that names this batch is listed. Below a sprite
    -- the batch does not draw nothing is read (its children may be any node).
    local work = {batch}
    while #work > 0 do
        local node = table.remove(work)
        local children = node:getChildren()
        for i = 0, (children and children:count() or 0) - 1 do
            local child = asSprite(children:objectAtIndex(i))
            if child:getBatchNode() == batch then
                if listed[child] == nil then
                    return string.format("a sprite of the tree (tag %d) names the batch but is not listed",
                                         child:getTag())
                end
                work[#work + 1] = child
            end
        end
    end
    return nil
end
