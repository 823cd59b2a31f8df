-- A grid map read from rows of text ("#" wall, "." floor) with a
-- breadth-first path search over the four neighbours.

Grid = {}
Grid.__index = Grid

function Grid.new(rows)
    local g = setmetatable({rows = rows, height = #rows, width = #rows[1]}, Grid)
    return g
end

function Grid:isWall(x, y)
    if x < 1 or y < 1 or x > self.width or y > self.height then return true end
    return self.rows[y]:sub(x, x) == "#"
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
