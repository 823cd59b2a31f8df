-- Calls every registered binding with wrong arguments, a nil self and an
-- extra argument. Every call must end in a Lua error raised before the
-- engine is reached: self is nil or a handle at an inaccessible address, so
-- a binding that let a bad call through would fault at once.

local expected = dofile(BINDINGS_EXPECTED)
local reg = debug.getregistry()
local WRONG = {}

local function valid(kind)
    kind = kind:gsub("%?$", "")
    if kind == "number" then return 1 end
    if kind == "string" then return "s" end
    if kind == "boolean" then return true end
    if kind == "function" then return function() end end
    if kind:sub(1, 4) == "val:" then return bindtest.forge(kind:sub(5)) end
    return nil   -- userdata and object pointers accept nil
end

local function args_of(m)
    local a = {}
    for i, k in ipairs(m.args) do a[i] = valid(k) end
    return a
end

-- The member served by each name: the last registered overload.
local function bound(members)
    local last, order = {}, {}
    for _, m in ipairs(members) do
        if m.kind ~= "field" and m.kind ~= "array" and m.kind ~= "custom" then
            if not last[m.name] then order[#order + 1] = m.name end
            last[m.name] = m
        end
    end
    local r = {}
    for _, n in ipairs(order) do r[#r + 1] = last[n] end
    return r
end

local function call(f, first, args, n)
    return f(first, unpack(args, 1, n))
end

local function sweep(owner, members, where)
    for _, m in ipairs(bound(members)) do
        local errname = m.kind == "new" and "new" or m.name
        local f = owner[m.name]
        local args = args_of(m)
        local n = #m.args
        local label = where .. "." .. m.name
        local head = (m.kind == "method" or m.kind == "delete") and "self"
                     or ((m.kind == "static" or m.kind == "new") and "class" or nil)
        local first = head == "class" and owner or nil
        local function invoke(a, count)
            if head then return call(f, first, a, count) end
            return f(unpack(a, 1, count))
        end
        if head == "self" then
            expect_error("invalid 'self' in function '" .. m.self .. "'", invoke, args, n)
            expect_error("error in function '" .. errname .. "'", function() return f(WRONG, unpack(args, 1, n)) end)
        elseif head == "class" then
            expect_error("error in function '" .. errname .. "'", function() return f(WRONG, unpack(args, 1, n)) end)
        end
        for i = 1, n do
            local a = {unpack(args, 1, n)}
            a[i] = WRONG
            local ok, err = pcall(invoke, a, n)
            if ok or not tostring(err):find("error in function '" .. errname .. "'", 1, true) then
                error(label .. ": wrong argument " .. i .. " gave " .. tostring(err))
            end
        end
        local a = {unpack(args, 1, n)}
        a[n + 1] = 1
        local ok, err = pcall(invoke, a, n + 1)
        if ok or not tostring(err):find("function '", 1, true) then
            error(label .. ": an extra argument gave " .. tostring(err))
        end
    end
end

local function sweep_all(expected)
    for _, s in ipairs(expected.steps) do
        if s.step == "class" and s.bound then
            local mt = reg[s.name]
            sweep(mt, s.members, s.name)
            -- new and new_local share their checks; .call is new_local
            for _, m in ipairs(s.members) do
                if m.kind == "new" then
                    expect_error("error in function 'new'", rawget(mt, ".call"), mt, WRONG, WRONG, WRONG, WRONG, WRONG)
                end
            end
            local get, set = rawget(mt, ".get") or {}, rawget(mt, ".set") or {}
            for _, m in ipairs(s.members) do
                if m.kind == "field" then
                    local text = "invalid 'self' in accessing variable '" .. m.name .. "'"
                    expect_error(text, get[m.name], nil)
                    if not m.readonly then
                        expect_error(text, set[m.name], nil, valid(m.type))
                        expect_error("invalid type in variable assignment", set[m.name],
                                     bindtest.forge(s.name), WRONG)
                    end
                end
            end
        elseif s.step == "functions" and s.bound then
            sweep(_G, s.members, "_G")
        end
    end
end

test("every engine binding refuses bad calls with a Lua error", function()
    sweep_all(expected)
end)

test("every probe binding refuses bad calls with a Lua error", function()
    sweep_all(dofile(PROBE_EXPECTED))
end)

test("a static refuses the class table of another class", function()
    expect_error("error in function 'create'", CCArray.create, CCObject)
    expect_error("error in function 'create'", CCArray.create, {})
end)
