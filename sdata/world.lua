-- The garden: a TMX tile map to walk on, the walker (an animated sprite from
-- the sprite sheet), gems to pick up and a fountain of particles.
--
-- Taps on a free cell send the walker there along the shortest path around
-- the walls. Walls are the tiles whose tileset properties say "wall".

require "sdata/grid"

World = {}

local TILE = 40
local SPEED = TILE * 5          -- points per second
local frames = CCSpriteFrameCache:sharedSpriteFrameCache()
local audio = SimpleAudioEngine:sharedEngine()

-- Called by the world when something happens (the hud shows it).
World.onStep = function(steps) end
World.onGems = function(found, total) end

-- A number property of an object in the map's object group.
local function objectNumber(object, key)
    return tolua.cast(object, "CCDictionary"):valueForKey(key):intValue()
end

-- Sequences and spawns are bound as finite-time actions; repeating one needs
-- it as the interval action it is.
local function interval(action)
    return tolua.cast(action, "CCActionInterval")
end

-- A short burst of sparks at a point of the given node.
local function burst(parent, x, y)
    local sparks = CCParticleSystemQuad:create("sdata/fx/burst.plist")
    sparks:setPosition(x, y)
    sparks:setAutoRemoveOnFinish(true)
    parent:addChild(sparks, 5)
end

function World.create(x, y)
    local self = {steps = 0, path = {}, gems = {}, found = 0}
    frames:addSpriteFramesWithFile("sdata/art/sheet.plist")

    -- The map and its walls.
    local map = CCTMXTiledMap:create("sdata/maps/level.tmx")
    map:setPosition(x, y)
    local ground = map:layerNamed("ground")
    local size = ground:getLayerSize()
    local walls = {}   -- gid -> is it a wall (read once per tile kind)
    self.grid = Grid.new(size.width, size.height, function(cx, cy)
        local gid = ground:tileGIDAt(ccp(cx - 1, cy - 1))
        if walls[gid] == nil then
            local props = map:propertiesForGID(gid)
            walls[gid] = props ~= nil and props:valueForKey("wall"):intValue() == 1
        end
        return walls[gid]
    end)
    self.map = map

    local function cellCentre(c)
        return (c.x - 0.5) * TILE, (size.height - c.y + 0.5) * TILE
    end
    local function cellOf(object)
        return {x = objectNumber(object, "x") / TILE + 1, y = size.height - objectNumber(object, "y") / TILE}
    end

    -- The fountain: a particle system from a property list, in its basin.
    local things = map:objectGroupNamed("things")
    local spot = things:objectNamed("fountain")
    local fountain = CCParticleSystemQuad:create("sdata/fx/fountain.plist")
    fountain:setPosition(spot:valueForKey("x"):intValue() + TILE, spot:valueForKey("y"):intValue() + TILE * 0.6)
    map:addChild(fountain, 3)

    -- Gems bob up and down for ever: two eased moves in a sequence.
    local function addGem(cell)
        local gem = CCSprite:createWithSpriteFrameName("gem.png")
        gem:setPosition(cellCentre(cell))
        local up = CCEaseSineInOut:create(CCMoveBy:create(0.6, ccp(0, 5)))
        local down = CCEaseSineInOut:create(CCMoveBy:create(0.6, ccp(0, -5)))
        gem:runAction(CCRepeatForever:create(interval(CCSequence:createWithTwoActions(up, down))))
        map:addChild(gem, 2)
        self.gems[#self.gems + 1] = {cell = cell, sprite = gem}
    end
    local objects = things:getObjects()
    for i = 0, objects:count() - 1 do
        local object = objects:objectAtIndex(i)
        if tolua.cast(object, "CCDictionary"):valueForKey("name"):getCString() == "gem" then
            addGem(cellOf(object))
        end
    end
    self.total = #self.gems

    -- The walker: a holder that walks, with the animated sprite inside it
    -- (so that a jump of the sprite does not fight the walking).
    local animFrames = CCArray:create()
    for i = 0, 3 do
        animFrames:addObject(frames:spriteFrameByName("walker_" .. i .. ".png"))
    end
    local walker = CCSprite:createWithSpriteFrameName("walker_0.png")
    walker:runAction(CCRepeatForever:create(CCAnimate:create(CCAnimation:createWithSpriteFrames(animFrames, 0.12))))
    local holder = CCNode:create()
    holder:addChild(walker)
    map:addChild(holder, 4)
    self.cell = cellOf(things:objectNamed("start"))
    holder:setPosition(cellCentre(self.cell))
    self.walker, self.holder = walker, holder

    -- The target ring pops up with a "back out" ease and fades.
    local ring = CCSprite:createWithSpriteFrameName("ring.png")
    ring:setVisible(false)
    map:addChild(ring, 1)

    local function pickUp(cell)
        for i, gem in ipairs(self.gems) do
            if gem.cell.x == cell.x and gem.cell.y == cell.y and gem.sprite:isVisible() then
                gem.sprite:setVisible(false)
                burst(map, cellCentre(cell))
                audio:playEffect("sdata/sound/chime.wav")
                self.found = self.found + 1
                World.onGems(self.found, self.total)
            end
        end
        if self.found == self.total then
            -- All found: they grow back, one after another.
            self.found = 0
            for i, gem in ipairs(self.gems) do
                local sprite = gem.sprite
                sprite:setScale(0.1)
                sprite:runAction(CCSequence:createWithTwoActions(CCDelayTime:create(1 + i * 0.3),
                    CCCallFunc:create(function()
                        sprite:setVisible(true)
                        sprite:runAction(CCEaseElasticOut:create(CCScaleTo:create(0.8, 1)))
                    end)))
            end
        end
    end

    -- Walking, once per frame: towards the next cell of the path.
    function self.update(dt)
        local target = self.path[1]
        if not target then return end
        local px, py = holder:getPositionX(), holder:getPositionY()
        local tx, ty = cellCentre(target)
        local dx, dy = tx - px, ty - py
        local dist = math.sqrt(dx * dx + dy * dy)
        local move = SPEED * dt
        if dx ~= 0 then walker:setFlipX(dx < 0) end
        if dist <= move then
            holder:setPosition(tx, ty)
            self.cell = target
            table.remove(self.path, 1)
            self.steps = self.steps + 1
            World.onStep(self.steps)
            pickUp(target)
        else
            holder:setPosition(px + dx / dist * move, py + dy / dist * move)
        end
    end

    -- Walks to a cell; false when it is a wall or cannot be reached.
    function self.walkToCell(cell)
        if self.grid:isWall(cell.x, cell.y) then return false end
        local from = self.path[1] or self.cell
        local route = self.grid:findPath(from, cell)
        if not route then return false end
        local first = self.path[1]
        self.path = route
        if first then table.insert(self.path, 1, first) end
        ring:stopAllActions()
        ring:setPosition(cellCentre(cell))
        ring:setVisible(true)
        ring:setOpacity(255)
        ring:setScale(0.3)
        local grow = CCEaseBackOut:create(CCScaleTo:create(0.3, 1))
        local fade = CCSequence:createWithTwoActions(CCDelayTime:create(0.4), CCFadeOut:create(0.4))
        ring:runAction(CCSpawn:createWithTwoActions(grow, fade))
        return true
    end

    -- Walks to the cell under a point of the scene.
    function self.walkTo(sx, sy)
        local lx, ly = sx - x, sy - y
        return self.walkToCell({x = math.floor(lx / TILE) + 1, y = size.height - math.floor(ly / TILE)})
    end

    -- A jump with a spin: eased actions run side by side.
    function self.jump()
        walker:stopActionByTag(7)
        walker:setRotation(0)
        walker:setPosition(0, 0)
        local hop = CCEaseOut:create(CCJumpBy:create(0.6, ccp(0, 0), 36, 1), 1.5)
        local spin = CCEaseInOut:create(CCRotateBy:create(0.6, 360), 2)
        local action = CCSpawn:createWithTwoActions(hop, spin)
        action:setTag(7)
        walker:runAction(action)
    end

    function self.sparkle()
        burst(map, holder:getPositionX(), holder:getPositionY())
        audio:playEffect("sdata/sound/chime.wav")
    end

    return self
end
