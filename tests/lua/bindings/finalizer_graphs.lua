-- Network objects the script owns, whose handles the collector finalizes in
-- the same cycle as finalizers that keep them, call them or delete them: in
-- every order of finalization a call on such a handle either works on a live
-- object or fails with the invalid-self error.

local function callOrInvalid(f, h, ...)
    local ok, err = pcall(f, h, ...)
    if not ok then
        assert(tostring(err):find("invalid 'self'"), tostring(err))
    end
    return ok
end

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
