-- A walking grid: cells (x, y) counted from 1 at the top left, a wall test,
-- and a breadth-first path search over the four neighbours.

Grid = {}
Grid.__index = Grid

-- isWall(x, y) answers for cells inside width x height.
function Grid.new(width, height, isWall)
    return setmetatable({width = width, height = height, wallAt = isWall}, Grid)
end

function Grid:isWall(x, y)
    if x < 1 or y < 1 or x > self.width or y > self.height then return true end
    return self.wallAt(x, y)
end

-- The cells from (but not including) from to to, or nil when to cannot be
-- reached.
function Grid:findPath(from, to)
    if self:isWall(to.x, to.y) then return nil end
    local key = function(x, y) return y * 1000 + x end
    local prev = {[key(from.x, from.y)] = false}
    local queue, head = {{x = from.x, y = from.y}}, 1
    while queue[head] do
        local c = queue[head]
        head = head + 1
        if c.x == to.x and c.y == to.y then
            local path = {}
            while prev[key(c.x, c.y)] do
                table.insert(path, 1, c)
                c = prev[key(c.x, c.y)]
            end
            return path
        end
        for _, d in ipairs({{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) do
            local nx, ny = c.x + d[1], c.y + d[2]
            if not self:isWall(nx, ny) and prev[key(nx, ny)] == nil then
                prev[key(nx, ny)] = c
                queue[#queue + 1] = {x = nx, y = ny}
            end
        end
    end
    return nil
end
