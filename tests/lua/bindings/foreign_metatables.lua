-- A userdata that is no handle of ours (a proxy, a file, a handle of
-- another class) given a class's metatable through debug.setmetatable is
-- not taken for an object of that class: a method called on it raises a Lua
-- error, and the process goes on.
local cases = {
    {"a proxy with a node's metatable", function() return newproxy(false) end, CCNode:create(),
     function(u) return u:getTag() end},
    {"a file with a node's metatable", function() return io.tmpfile() end, CCNode:create(),
     function(u) return u:getTag() end},
    {"a node with a layer's metatable", function() return CCNode:create() end, CCLayer:create(),
     function(u) u:setTouchEnabled(true) return u:isTouchEnabled() end},
}
for _, c in ipairs(cases) do
    local name, make, model, use = c[1], c[2], c[3], c[4]
    test(name .. " is refused with a Lua error", function()
        local u = make()
        local saved = debug.getmetatable(u)
        local ok, e = pcall(function()
            debug.setmetatable(u, getmetatable(model))
            return use(u)
        end)
        debug.setmetatable(u, saved)
        assert(not ok, name .. ": the call went through")
        assert(type(e) == "string", name .. ": " .. tostring(e))
    end)
end
