-- Handles that the collector finalizes in the same cycle as finalizers that
-- keep them, call them or let their objects go: interface handles into an
-- engine object, and network objects the script owns. In every order of
-- finalization a call on a handle either works on a live object or fails
-- with the invalid-self error.

local function callOrInvalid(f, h, ...)
    local ok, err = pcall(f, h, ...)
    if not ok then
        assert(tostring(err):find("invalid 'self'"), tostring(err))
    end
    return ok
end

local function interfaceGraph(seed)
    math.randomseed(seed)
    local owners, handles, released = {}, {}, {}
    for i = 1, 6 do
        local d = MyTableViewData:create()
        d:retain()
        owners[i] = d
        handles[#handles + 1] = {d:getCCTableViewDelegate(), i}
        handles[#handles + 1] = {d.__CCTableViewDataSource__, i}
    end
    -- The script's retain is then the only one: a release ends the adapter.
    bindtest.drain()
    local function call(h)
        if h[1].numberOfCellsInTableView then
            return callOrInvalid(h[1].numberOfCellsInTableView, h[1], nil)
        end
        return callOrInvalid(h[1].tableCellTouched, h[1], nil, nil)
    end
    held = {}
    local proxies = {}
    for i = 1, 14 do
        local p = newproxy(true)
        local h = handles[math.random(#handles)]
        local k = math.random(#owners)
        local d = owners[k]
        local what = math.random(3)
        getmetatable(p).__gc = function()
            if what == 1 then
                held[#held + 1] = h
            elseif what == 2 then
                if not released[k] then
                    released[k] = true
                    d:release()
                end
            else
                call(h)
                held[#held + 1] = h
            end
        end
        proxies[i] = p
    end
    for i = 1, #handles do
        if math.random(2) == 1 then handles[i] = false end
    end
    proxies = nil
    collectgarbage() collectgarbage()
    for _, h in ipairs(held) do
        local live = call(h)
        assert(not live or not released[h[2]], "seed " .. seed .. ": a call reached an adapter let go")
    end
    for k, d in ipairs(owners) do
        if not released[k] then
            released[k] = true
            d:release()
        end
    end
    for _, h in ipairs(held) do
        assert(not call(h), "seed " .. seed .. ": a call reached an adapter let go")
    end
    for _, h in ipairs(handles) do
        if h then assert(not call(h), "seed " .. seed) end
    end
end

test("interface handles kept or called by finalizers of their cycle never reach an adapter that went", function()
    for seed = 1, 25 do
        interfaceGraph(seed)
        held = nil
        collectgarbage() collectgarbage()
    end
    eq(0, bindtest.count("tarvex_subobject_handles"))
end)

local function netGraph(seed)
    math.randomseed(seed)
    local handles, deleted = {}, {}
    for i = 1, 6 do
        handles[i] = CConnection:new_local()
    end
    held = {}
    local proxies = {}
    for i = 1, 14 do
        local p = newproxy(true)
        local k = math.random(#handles)
        local h = handles[k]
        local what = math.random(3)
        getmetatable(p).__gc = function()
            if what == 1 then
                held[#held + 1] = h
            elseif what == 2 then
                if not deleted[k] then
                    deleted[k] = true
                    pcall(h.delete, h)
                end
            else
                callOrInvalid(h.isConnected, h)
                held[#held + 1] = h
            end
        end
        proxies[i] = p
    end
    for i = 1, #handles do
        if math.random(2) == 1 then handles[i] = false end
    end
    proxies = nil
    collectgarbage() collectgarbage()
    for _, h in ipairs(held) do
        callOrInvalid(h.isConnected, h)
    end
    for _, h in ipairs(handles) do
        if h then callOrInvalid(h.isConnected, h) end
    end
end

test("network handles kept, called or deleted by finalizers of their cycle never reach a deleted object", function()
    for seed = 1, 25 do
        netGraph(seed)
        held = nil
        collectgarbage() collectgarbage()
    end
end)
