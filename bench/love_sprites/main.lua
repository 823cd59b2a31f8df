-- The LOVE side of the frame benchmark: the scenes of bench_sprite_scenes
-- (8 x 8 sprites of one texture, positions (i * 7) % 800, (i * 13) % 480),
-- written as a LOVE 11 program would: a SpriteBatch per 1,000 sprites (set
-- once, or batch:set per sprite every frame), or love.graphics.draw per
-- sprite every frame. A frame (events, update, clear, draw, present) is timed
-- on its own with love.timer; the median of the run is printed as
-- "median_ms X".
--
--   love bench/love_sprites SCENE COUNT [FRAMES [WARMUP]]

local scene, count, frames, warmup

local function median(t)
    table.sort(t)
    local n = #t
    if n == 0 then return 0 end
    if n % 2 == 1 then return t[(n + 1) / 2] end
    return (t[n / 2] + t[n / 2 + 1]) / 2
end

local function build()
    local data = love.image.newImageData(8, 8)
    data:mapPixel(function() return 200 / 255, 200 / 255, 200 / 255, 200 / 255 end)
    local img = love.graphics.newImage(data)
    local xs, ys = {}, {}
    for i = 1, count do
        xs[i] = (i * 7) % 800
        ys[i] = (i * 13) % 480
    end
    local moved = scene:sub(-6) == "-moved"
    local update, draw
    if scene:sub(1, 6) == "batch-" then
        local batches, ids = {}, {}
        -- "static" also for the moved scene: LOVE's advice is "stream" for data
        -- changed every frame, but on Mesa (the no-op driver and llvmpipe
        -- alike) "stream" and "dynamic" made LOVE's moved frame about three
        -- times slower than "static" does. The engine is held against LOVE's
        -- fastest.
        local usage = "static"
        for i = 1, count do
            local b = math.floor((i - 1) / 1000) + 1
            if not batches[b] then batches[b] = love.graphics.newSpriteBatch(img, 1000, usage) end
            ids[i] = batches[b]:add(xs[i], ys[i])
        end
        if moved then
            update = function()
                for b = 1, #batches do
                    local batch, first = batches[b], (b - 1) * 1000
                    for i = first + 1, math.min(first + 1000, count) do
                        local x = xs[i] + 1
                        if x > 800 then x = 0 end
                        xs[i] = x
                        batch:set(ids[i], x, ys[i])
                    end
                end
            end
        end
        draw = function()
            for b = 1, #batches do love.graphics.draw(batches[b]) end
        end
    else
        if moved then
            update = function()
                for i = 1, count do
                    local x = xs[i] + 1
                    if x > 800 then x = 0 end
                    xs[i] = x
                end
            end
        end
        local g = love.graphics
        draw = function()
            for i = 1, count do g.draw(img, xs[i], ys[i]) end
        end
    end
    return update, draw
end

function love.run()
    local args = love.arg.parseGameArguments(arg)
    scene, count = args[1], tonumber(args[2])
    frames, warmup = tonumber(args[3] or 200), tonumber(args[4] or 30)
    if not (scene and count) then
        print("usage: love love_sprites batch-static|batch-moved|plain-static|plain-moved COUNT [FRAMES [WARMUP]]")
        return function() return 2 end
    end
    local update, draw = build()
    local times, f = {}, 0
    local timer, g = love.timer, love.graphics
    return function()
        local t0 = timer.getTime()
        love.event.pump()
        for name in love.event.poll() do
            if name == "quit" then return 1 end
        end
        if update then update() end
        g.origin()
        g.clear(0, 0, 0, 1)
        draw()
        local last = f + 1 >= warmup + frames
        local stats = last and g.getStats()
        g.present()
        local t1 = timer.getTime()
        f = f + 1
        if f > warmup then times[#times + 1] = (t1 - t0) * 1000 end
        if f >= warmup + frames then
            print(string.format("%s %d: median_ms %.4f draws %d", scene, count, median(times), stats.drawcalls))
            io.stdout:flush()
            return 0
        end
    end
end
