-- Walks the registered interface and compares it with the interface tables
-- (expected.lua, generated from the same tables as the bindings).

local expected = dofile(BINDINGS_EXPECTED)
local reg = debug.getregistry()

local function classes()
    local list = {}
    for _, s in ipairs(expected.steps) do
        if s.step == "class" then list[#list + 1] = s end
    end
    return list
end

local function keys(t)
    local r = {}
    for k in pairs(t or {}) do r[#r + 1] = tostring(k) end
    table.sort(r)
    return table.concat(r, " ")
end

local function is_cfunction(f)
    return type(f) == "function" and debug.getinfo(f, "S").what == "C"
end

test("the totals of the interface", function()
    local nclasses, nconstants = 0, 0
    for _, s in ipairs(expected.steps) do
        if s.step == "class" then nclasses = nclasses + 1 end
        if s.step == "constants" then nconstants = nconstants + #s.values end
    end
    eq(266, nclasses, "classes")
    eq(290, nclasses + #expected.types, "type names")
    eq(247, nconstants, "constant registrations")
end)

test("every type name has a metatable and a const one", function()
    local names = {}
    for _, t in ipairs(expected.types) do names[#names + 1] = t end
    for _, c in ipairs(classes()) do names[#names + 1] = c.name end
    for _, t in ipairs(names) do
        eq("table", type(reg[t]), t)
        eq("table", type(reg["const " .. t]), "const " .. t)
    end
end)

test("every class is a global table with its base and collector", function()
    for _, c in ipairs(classes()) do
        local mt = reg[c.name]
        eq(mt, rawget(_G, c.name), "global " .. c.name)
        local base = c.base and reg[c.base] or reg.tolua_commonclass
        eq(base, getmetatable(mt), "base of " .. c.name)
        eq(c.gc, rawget(mt, ".collector") ~= nil, "collector of " .. c.name)
        eq(c.gc, rawget(reg["const " .. c.name], ".collector") ~= nil, "collector of const " .. c.name)
    end
end)

test("handles pass the checks of exactly their registered base chain", function()
    local base_of = {}
    for _, c in ipairs(classes()) do base_of[c.name] = c.base end
    local super = reg.tolua_super
    for _, c in ipairs(classes()) do
        local want, cwant = {["const " .. c.name] = true}, {}
        local b = c.base
        while b do
            want[b] = true
            want["const " .. b] = true
            cwant["const " .. b] = true
            b = base_of[b]
        end
        local got, cgot = {}, {}
        for k in pairs(super[reg[c.name]] or {}) do if k ~= "" then got[k] = true end end
        for k in pairs(super[reg["const " .. c.name]] or {}) do if k ~= "const " then cgot[k] = true end end
        eq(keys(want), keys(got), "checks passed by " .. c.name)
        eq(keys(cwant), keys(cgot), "checks passed by const " .. c.name)
    end
end)

test("class tables hold exactly the members of the tables", function()
    for _, c in ipairs(classes()) do
        local mt = reg[c.name]
        local want, fields, setters, arrays = {}, {}, {}, {}
        for _, m in ipairs(c.members) do
            if m.kind == "field" then
                fields[m.name] = true
                if not m.readonly then setters[m.name] = true end
            elseif m.kind == "array" then
                arrays[m.name] = true
            elseif m.kind == "new" then
                want.new, want.new_local, want[".call"] = true, true, true
            else
                want[m.name] = true
            end
        end
        local got = {}
        for k, v in pairs(mt) do
            if type(v) == "function" and not (k:sub(1, 2) == "__" or (k:sub(1, 1) == "." and k ~= ".call")) then
                got[k] = true
                eq(true, is_cfunction(v), c.name .. "." .. k .. " is a C function")
            end
        end
        eq(keys(want), keys(got), "functions of " .. c.name)
        local get, set = rawget(mt, ".get") or {}, rawget(mt, ".set") or {}
        local gotf, gots, gota = {}, {}, {}
        for k, v in pairs(get) do
            if type(v) == "table" then gota[k] = true else gotf[k] = true end
        end
        for k in pairs(set) do gots[k] = true end
        eq(keys(fields), keys(gotf), "fields of " .. c.name)
        eq(keys(setters), keys(gots), "writable fields of " .. c.name)
        eq(keys(arrays), keys(gota), "array fields of " .. c.name)
    end
end)

test("free functions are global C functions", function()
    for _, s in ipairs(expected.steps) do
        if s.step == "functions" then
            for _, m in ipairs(s.members) do
                eq(true, is_cfunction(rawget(_G, m.name)), "function " .. m.name)
            end
        end
    end
end)

test("constants have their values", function()
    for _, s in ipairs(expected.steps) do
        if s.step == "constants" then
            for _, v in ipairs(s.values) do
                eq(v[2], rawget(_G, v[1]), "constant " .. v[1])
            end
        end
    end
end)

test("the tolua module is part of the interface", function()
    for _, name in ipairs({"cast", "type", "takeownership", "releaseownership", "inherit", "setpeer", "getpeer"}) do
        eq("function", type(tolua[name]), "tolua." .. name)
    end
end)

test("constants the game relies on", function()
    eq(8, kEngineVersion, "kEngineVersion")
    eq(kCCDirectorProjection2D, kCCDirectorProjectionDefault)
    eq(kOrientationLeftOver, kOrientationUpOver)
    eq(kOrientationRightOver, kOrientationDownOver)
    eq(kCCTMXTileHorizontalFlag + kCCTMXTileVerticalFlag + kCCTMXTileDiagonalFlag, kCCFlipedAll)
    eq(3758096384, kCCFlipedAll)
    eq(536870911, kCCFlippedMask)
    eq(nil, kPositionTypeRelative)
    eq(nil, kTexture2DPixelFormat_I8)
    for i, name in ipairs({"kLanguageEnglish", "kLanguageChinese", "kLanguageFrench", "kLanguageItalian",
                           "kLanguageGerman", "kLanguageSpanish", "kLanguageRussian"}) do
        eq(i - 1, _G[name], name)
    end
    eq(10047, androidChannel47)
    eq(10501, androidChannel501)
end)

test("particle presets pass the whole node chain", function()
    local super = reg.tolua_super[reg.CCParticleFire]
    for _, b in ipairs({"CCParticleSystemQuad", "CCParticleSystem", "CCNode", "CCObject"}) do
        eq(true, super[b], "CCParticleFire passes " .. b)
    end
    local tfade = reg.tolua_super[reg.CCTransitionFade]
    eq(true, tfade.CCScene, "CCTransitionFade passes CCScene")
    eq(nil, tfade.CCTransitionScene, "CCTransitionFade does not pass CCTransitionScene")
    eq(nil, reg.tolua_super[reg.CCMoveBy].CCMoveTo, "CCMoveBy does not pass CCMoveTo")
end)
