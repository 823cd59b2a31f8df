-- Every function of the Lua 5.1 manual, called the way scripts call it, on
-- the client's interpreter: the results must be those of Debian's Lua 5.1
-- (listed below as `lua51`), except where `luajit` names what LuaJIT gives
-- instead and `client` what the client gives on either interpreter. A
-- difference that is not listed fails, and so does a listed one that is
-- gone, so that the list (the README's account of what a script can tell
-- apart) stays complete and true.
--
-- Run with a stand-alone interpreter and the argument "--print", the script
-- prints its results instead, one "name<TAB>result" line each.

local commandLine = arg
local probes = {}
local function probe(name, f) probes[#probes + 1] = {name, f} end

-- A value as text: numbers and strings as they are (strings quoted), other
-- values by their type (addresses differ from run to run).
local function show1(v)
    local t = type(v)
    if t == "string" then
        return string.format("%q", v):gsub("\n", "n")
    elseif t == "number" or t == "boolean" or t == "nil" then
        return tostring(v)
    end
    return t
end
local function show(...)
    local parts = {}
    for i = 1, select("#", ...) do parts[i] = show1((select(i, ...))) end
    return table.concat(parts, " ")
end
-- The result of a protected call, the position of an error left out (the
-- chunk's name differs between the host and a stand-alone interpreter).
local function try(f, ...)
    local r = {pcall(f, ...)}
    if not r[1] then
        local e = r[2]
        if type(e) == "string" then e = e:gsub("^[^\n]-:%d+: ", "") end
        return "error: " .. show1(e)
    end
    return show(unpack(r, 2, table.maxn(r)))
end
-- Runs f with the name of a new temporary file (os.tmpname makes it) and
-- removes the file, and the same name with the suffixes given, whether f
-- returns or fails.
local function withTempFile(f, ...)
    local path = os.tmpname()
    local r = {pcall(f, path)}
    os.remove(path)
    for i = 1, select("#", ...) do os.remove(path .. select(i, ...)) end
    if not r[1] then error(r[2], 0) end
    return unpack(r, 2, table.maxn(r))
end
local function names(t)
    local list = {}
    for k, v in pairs(t) do
        if type(k) == "string" then list[#list + 1] = k .. ":" .. type(v) end
    end
    table.sort(list)
    return table.concat(list, " ")
end

-- The libraries' contents.
probe("base functions", function()
    local list = {}
    for _, n in ipairs{"assert", "collectgarbage", "dofile", "error", "gcinfo", "getfenv",
        "getmetatable", "ipairs", "load", "loadfile", "loadstring", "module", "newproxy",
        "next", "pairs", "pcall", "print", "rawequal", "rawget", "rawset", "require",
        "select", "setfenv", "setmetatable", "tonumber", "tostring", "type", "unpack",
        "xpcall"} do
        list[#list + 1] = n .. ":" .. type(_G[n])
    end
    return table.concat(list, " ") .. " _G:" .. tostring(_G._G == _G) .. " " .. _VERSION
end)
for _, lib in ipairs{"coroutine", "debug", "io", "math", "os", "package", "string", "table"} do
    probe(lib .. " library", function() return names(_G[lib]) end)
end
probe("string methods", function() return tostring(getmetatable("").__index == string) end)

-- The compatibility functions of Debian's build.
probe("math.mod", function() return show(math.mod(7, 3), math.mod(-7, 3), math.mod == math.fmod) end)
probe("string.gfind", function()
    local words = {}
    for w in string.gfind("one two", "%a+") do words[#words + 1] = w end
    return table.concat(words, ",") .. " " .. tostring(string.gfind == string.gmatch)
end)
probe("table.getn", function() return show(table.getn({1, 2, 3})) end)
probe("table.setn", function() return try(table.setn, {}, 1) end)
probe("table.foreach", function()
    local seen = {}
    table.foreach({10, 20}, function(k, v) seen[#seen + 1] = k .. "=" .. v end)
    table.foreachi({"a", "b"}, function(i, v) seen[#seen + 1] = i .. v end)
    return table.concat(seen, " ")
end)
probe("gcinfo", function() return type(gcinfo()) end)
probe("newproxy", function()
    local p = newproxy(true)
    getmetatable(p).__len = function() return 3 end
    return show(type(p), #p, type(newproxy(p)))
end)

-- Basic functions.
probe("assert", function() return try(assert, false, "message") .. " | " .. try(assert, nil) .. " | " .. try(assert, 1, 2) end)
probe("collectgarbage", function()
    return show(collectgarbage("collect"), type(collectgarbage("count")), collectgarbage("step", 0) ~= nil,
        collectgarbage("setpause", 200), collectgarbage("setstepmul", 200), collectgarbage())
end)
probe("error", function()
    return try(error, "m", 0) .. " | " .. try(error, {}) .. " | " .. try(error) .. " | " .. try(error, 5)
end)
probe("getfenv", function() return show(getfenv(1) == _G, getfenv(0) == _G, try(getfenv, 50)) end)
probe("getmetatable", function()
    return show(getmetatable({}), getmetatable(setmetatable({}, {__metatable = "locked"})), type(getmetatable("")))
end)
probe("ipairs", function()
    local out = {}
    for i, v in ipairs({1, 2, nil, 4}) do out[#out + 1] = i .. "=" .. v end
    return table.concat(out, " ") .. " " .. try(ipairs)
end)
probe("load", function()
    local parts = {"return ", "1 + ", "2"}
    local i = 0
    local f = load(function() i = i + 1 return parts[i] end, "=chunk")
    local e = select(2, load(function() return {} end))
    -- Where the error names this file, only its name counts: the checkout may be anywhere.
    if type(e) == "string" then e = e:gsub("^.-lua51_library%.lua:", "lua51_library.lua:") end
    return show(f(), e)
end)
probe("load of a string", function() return try(load, "return 7") end)
probe("loadstring", function()
    return show(loadstring("return ...")(1, 2), select(2, loadstring("return +", "=bad")))
end)
probe("loadstring of binary chunks", function()
    local f = loadstring(string.dump(function() return 42 end))
    return show(f and f())
end)
probe("loadfile and dofile", function()
    return withTempFile(function(path)
        local out = io.open(path, "w")
        out:write("return 1 + 1, ...")
        out:close()
        return show(loadfile(path)(5), dofile(path), select(2, loadfile(path .. ".none")) ~= nil)
    end)
end)
probe("next", function() return show(next({}), next({5}), try(next, {}, "nokey")) end)
probe("pairs", function()
    local n = 0
    for k, v in pairs({1, 2, 3, x = 4}) do n = n + v end
    return show(n)
end)
probe("pcall", function() return show(pcall(error, "x", 0)) .. " " .. try(pcall) end)
probe("rawequal rawget rawset", function()
    local t = setmetatable({}, {__index = function() return 1 end, __newindex = function() end})
    rawset(t, "a", 2)
    return show(rawget(t, "b"), t.b, rawget(t, "a"), rawequal(t, t), rawequal("a", "a"))
end)
probe("select", function() return show(select("#", 1, nil, nil), select(2, "a", "b", "c"), try(select, 0, 1)) end)
probe("select negative", function() return try(select, -1, "a", "b") end)
probe("setfenv", function()
    local function f() return x end
    setfenv(f, {x = 5})
    return show(f(), try(setfenv, 1, {}) ~= nil)
end)
probe("setmetatable", function() return try(setmetatable, {}, 5) .. " " .. try(setmetatable, setmetatable({}, {__metatable = 1}), {}) end)
probe("tonumber", function()
    return show(tonumber("0x10"), tonumber("10", 16), tonumber("z", 36), tonumber("  5  "), tonumber("5e2"),
        tonumber(""), tonumber("1e"), tonumber("0x"), try(tonumber, "1", 99), tonumber("8", 8), tonumber(" 0x1p4 "))
end)
probe("tostring", function()
    return show(tostring(1e15), tostring(1e16), tostring(0.1), tostring(2^53), tostring(123456789012),
        tostring(nil), tostring(true))
end)
probe("tostring of infinities", function()
    local zero = 0
    return show(tostring(1 / zero), tostring(-1 / zero))
end)
probe("tostring of -0", function()
    local zero = 0
    return show(tostring(-zero), tostring(0 / -1), tostring(-0), -zero .. "")
end)
probe("tostring of NaN", function() return tostring(0/0) end)
probe("__tostring", function() return tostring(setmetatable({}, {__tostring = function() return "obj" end})) end)
probe("type", function() return show(type(nil), type(print), type(coroutine.create(function() end)), try(type)) end)
probe("unpack", function() return show(unpack({1, 2, 3}, 2), unpack({1, 2}, 1, 3), select("#", unpack({}, 1, 0))) end)
probe("xpcall", function()
    return show(xpcall(function() error("e", 0) end, function(m) return "handled " .. m end))
        .. " " .. show(xpcall(function() return 1, 2 end, print))
end)
probe("xpcall with arguments", function() return try(xpcall, function(...) return select("#", ...) end, print, 1, 2) end)
probe("module", function()
    module("probe_module_x", package.seeall)
    local r = show(_NAME, _PACKAGE, type(_M), package.loaded.probe_module_x == _M)
    return r
end)
probe("require", function()
    package.preload.probe_module = function(name) return {name = name} end
    return show(require("probe_module").name, require("probe_module") == package.loaded.probe_module,
        (try(require, "no_such_module_here"):match("module 'no_such_module_here' not found")))
end)
probe("require a module that gives nothing", function()
    package.preload.probe_nothing = function() end
    return show(require("probe_nothing"), package.loaded.probe_nothing)
end)
probe("package", function()
    return show(type(package.path), type(package.cpath), type(package.loaders), #package.loaders >= 4,
        type(package.loadlib), type(package.seeall), package.config)
end)
probe("package.loadlib", function()
    return show(select("#", package.loadlib("/no/such/library.so", "f")),
        select(3, package.loadlib("/no/such/library.so", "f")))
end)
probe("require of the ffi module", function()
    return show((try(require, "ffi"):match("module 'ffi' not found")), rawget(_G, "ffi"))
end)
probe("vararg arg table", function()
    local saved = rawget(_G, "arg")
    rawset(_G, "arg", nil)
    local function f(...) return arg end
    local r = show(type(f(1, 2)))
    rawset(_G, "arg", saved)
    return r
end)

-- Coroutines.
probe("coroutine", function()
    local co = coroutine.create(function(a, b)
        local c = coroutine.yield(a + b)
        local d, e = coroutine.yield(c * 2)
        return d + e
    end)
    local out = {}
    out[#out + 1] = show(coroutine.resume(co, 1, 2))
    out[#out + 1] = show(coroutine.status(co))
    out[#out + 1] = show(coroutine.resume(co, 10))
    out[#out + 1] = show(coroutine.resume(co, 3, 4))
    out[#out + 1] = show(coroutine.status(co), coroutine.resume(co))
    return table.concat(out, " | ")
end)
probe("coroutine.running", function()
    local inside
    local co = coroutine.create(function() inside = coroutine.running() end)
    coroutine.resume(co)
    return show(coroutine.running(), inside == co)
end)
probe("coroutine.wrap", function()
    local gen = coroutine.wrap(function() for i = 1, 3 do coroutine.yield(i) end end)
    local w = coroutine.wrap(function() error("inside") end)
    local dead = coroutine.wrap(function() end)
    dead()
    return show(gen(), gen(), gen()) .. " " .. try(w) .. " " .. try(dead)
        .. " " .. try(function() local t = {}; coroutine.wrap(function() error(t) end)() end)
end)
probe("coroutine.yield outside", function() return try(coroutine.yield, 1) end)
probe("coroutine yield across pcall", function()
    local co = coroutine.create(function() return pcall(coroutine.yield, 1) end)
    return show(coroutine.resume(co)) .. " " .. show(coroutine.resume(co, 2))
end)
probe("coroutine yield across a metamethod", function()
    local t = setmetatable({}, {__index = function(_, k) return coroutine.yield(k) end})
    local co = coroutine.create(function() return t.x end)
    return show(coroutine.resume(co))
end)
probe("coroutine.resume errors", function()
    return try(coroutine.resume, 1) .. " " .. show(coroutine.resume(coroutine.create(function() error("x", 0) end)))
        .. " " .. show(coroutine.status(coroutine.create(function() end)))
end)

-- Strings.
probe("string.byte char", function()
    return show(string.byte("abc", 1, -1), string.byte(""), string.char(72, 105), try(string.char, 256), ("x"):byte())
end)
probe("string.dump", function() return show(type(string.dump(function() end))) .. " " .. try(string.dump, print) end)
probe("string.find", function()
    return show(string.find("hello world", "o w"), string.find("a.b", ".", 1, true), string.find("abc", "(b)(c)"),
        string.find("abc", "x"), string.find("abc", "", 10), string.find("abc", "", 4), string.find("aaa", "a-", 2))
end)
probe("string.format", function()
    return show(string.format("%5.2f|%d|%s|%x|%X|%o|%e|%g|%c|%i|%u", 3.14159, 42, "s", 255, 255, 8, 1.5, 1e20, 65, 7, 9))
end)
probe("string.format %q", function() return show(string.format("%q", "a\n\"\\b")) end)
probe("string.format %q of a zero byte", function() return show(string.format("%q", "\0")) end)
probe("string.format %q of a carriage return", function() return show(string.format("%q", "\r")) end)
probe("string.format %q of other control characters", function() return show(string.format("%q", "\t\26\127")) end)
probe("string.format %s", function()
    return try(function() return (string.format("%s %s", 1, {}):gsub("0x%x+", "address")) end)
        .. " " .. try(string.format, "%d", "x") .. " " .. try(string.format, "%d", 3.7)
end)
probe("string.format halfway", function() return string.format("%.14g %.3f %.0f %.0f", 34.6666259765625, 2.0625, 0.5, 1.5) end)
probe("string.format of NaN and infinity", function()
    return string.format("%f %g %.1f %d", 1/0, -1/0, 0/0, 2^31)
end)
probe("string.format %5s", function() return try(string.format, "%-5s|%5.1s|%%", "ab", "xyz") end)
probe("string.gmatch", function()
    local out = {}
    for k, v in string.gmatch("a=1, b=2", "(%w+)=(%w+)") do out[#out + 1] = k .. v end
    for w in string.gmatch("abc", "") do out[#out + 1] = "[" .. w .. "]" end
    return table.concat(out, " ")
end)
probe("string.gsub", function()
    return show(string.gsub("hello world", "o", "0", 1), string.gsub("abc", "%w", "%0%0"),
        string.gsub("abc", "(b)", {b = "B"}), string.gsub("abc", "b", function() return false end),
        string.gsub("abc", "", "-"), try(string.gsub, "abc", "b", "%2"), string.gsub("x", "x", "%%"))
end)
probe("string.gsub with a bad replacement", function() return try(string.gsub, "abc", "b", true) end)
probe("string.len lower upper rep reverse sub", function()
    return show(("abc"):len(), ("AbC"):lower(), ("AbC"):upper(), ("ab"):rep(3), ("ab"):rep(0), ("abc"):reverse(),
        ("hello"):sub(2, -2), ("hello"):sub(-100, 100), ("hello"):sub(0), ("ab"):rep(-1))
end)
probe("string.match", function()
    return show(string.match("key=val", "(%w+)=(%w+)"), string.match("abc", "()b()"), string.match("abc", "^b"),
        string.match(" x ", "^%s*(.-)%s*$"), string.match("[a]", "%b[]"), string.match("THE (quick) fox", "%f[%a]%a+"))
end)
probe("string patterns with errors", function()
    return try(string.find, "a", "[a") .. " " .. try(string.find, "a", "%") .. " " .. try(string.match, "a", "(()")
end)
probe("string escapes", function() return show(loadstring("return '\\x41'"), select(2, loadstring("return '\\x41'")) ~= nil) end)
probe("string coercion", function() return show("10" + 1, "3" * "4", 10 .. 20, try(function() return "a" + 1 end)) end)

-- Tables.
probe("table.concat", function()
    return show(table.concat({1, 2, 3}, ", "), table.concat({}, "x"), table.concat({1, 2, 3}, "", 2, 3), try(table.concat, {{}}))
end)
probe("table.insert remove", function()
    local t = {1, 2, 3}
    table.insert(t, 4)
    table.insert(t, 1, 0)
    local r = table.remove(t)
    local r1 = table.remove(t, 1)
    return show(r, r1, #t, table.remove({}), try(table.insert, t, 1, 2, 3))
end)
probe("table.insert out of range", function() return try(table.insert, {1, 2}, 10, 5) .. " " .. try(table.insert, {1, 2}, 0, 5) end)
probe("table.maxn", function() return show(table.maxn({1, 2, [10] = 3, [1.5] = 4})) end)
probe("table.sort", function()
    local t = {5, 2, 8, 1}
    table.sort(t)
    local u = {"b", "a", "c"}
    table.sort(u, function(a, b) return a > b end)
    return show(table.concat(t, ","), table.concat(u, ","), try(table.sort, {1, "a"}))
end)
probe("table.sort with an invalid order function", function()
    local t = {}
    for i = 1, 20 do t[i] = i % 3 end
    return try(table.sort, t, function() return true end)
end)
probe("length of a table with holes", function() return show(#{1, 2, nil, 4}, #{nil, nil, 3}) end)

-- Mathematics.
probe("math", function()
    return show(math.abs(-2), math.ceil(1.2), math.floor(-1.2), math.fmod(7, -3), math.max(1, 5, 3), math.min(4, 2),
        math.huge, -math.huge, math.pi, math.sqrt(16), math.pow(2, 10), math.exp(0), math.log(1), math.log10(1000),
        math.deg(math.pi), math.rad(180), math.sin(0), math.cos(0), math.tan(0), math.asin(1), math.acos(1),
        math.atan(1), math.atan2(1, 1), math.sinh(0), math.cosh(0), math.tanh(0))
end)
probe("math.frexp ldexp modf", function() return show(math.frexp(8), math.ldexp(0.5, 4), math.modf(3.7), math.modf(-3.7)) end)
probe("math.max and min with NaN", function() return show(math.max(0/0, 1), math.max(1, 0/0), math.min(0/0, 1), math.min(1, 0/0)) end)
probe("math with no arguments", function() return try(math.max) .. " " .. try(math.floor) end)
probe("math.random after math.randomseed", function()
    math.randomseed(42)
    local a, b, c = math.random(100), math.random(100), math.random(100)
    local d = math.random(3, 5)
    local e = math.random()
    math.randomseed(42)
    return show(a, b, c, d, string.format("%.6f", e), math.random(100) == a)
end)
probe("math.random errors", function()
    return try(math.random, 0) .. " " .. try(math.random, 3, 1) .. " " .. try(math.random, 1, 2, 3) .. " " .. try(math.randomseed)
end)
probe("math.random with big and fractional bounds", function()
    math.randomseed(7)
    return show(math.random(2^32 + 5) <= 5, try(math.random, 2^31), math.random(2.7) <= 2, math.random(-3, -2.5))
end)
probe("integer division and modulo", function() return show(7 % -3, -7 % 3, 5.5 % 2, 1 % 0, 2^0.5 == math.sqrt(2)) end)
probe("number literals", function() return show(0x10, 1e2, .5, loadstring("return 0xA.8p0") ~= nil) end)

-- Input and output.
probe("io", function() return withTempFile(function(path)
    local f = assert(io.open(path, "w"))
    local r1 = show(f:write("line1\n", 2, "\n", 3.5, "\n"))
    r1 = (r1 == "userdata") and "file" or r1
    f:close()
    local out = {r1, io.type(f), io.type(io.stdout), io.type(5)}
    f = io.open(path, "r")
    out[#out + 1] = show(f:read("*l"), f:read("*n"), f:read("*n"), f:read("*l"), f:read("*l"), f:read("*a"), f:read("*l"))
    out[#out + 1] = show(f:seek("set", 2), f:read(3), f:seek("cur"), f:seek("end"))
    f:close()
    local lines = {}
    for l in io.lines(path) do lines[#lines + 1] = l end
    out[#out + 1] = table.concat(lines, ",")
    f = io.open(path)
    for l in f:lines() do lines[#lines + 1] = l end
    f:close()
    out[#out + 1] = #lines
    out[#out + 1] = try(f.read, f)
    out[#out + 1] = show(io.open("/no/such/dir/file", "r"))
    out[#out + 1] = try(io.open, path, "rw+")
    return table.concat(out, " | ")
end) end)
probe("io.open modes", function() return withTempFile(function(path)
    local out = {}
    for _, mode in ipairs{"r", "w", "a", "r+", "w+", "a+", "rb", "wb", "x", "rw"} do
        local ok, f = pcall(io.open, path, mode)
        out[#out + 1] = mode .. "=" .. (ok and (f and "file" or "nil") or "error")
        if ok and f then f:close() end
    end
    return table.concat(out, " ")
end) end)
probe("io.read formats", function() return withTempFile(function(path)
    local f = io.open(path, "w")
    f:write("12 0x1F -3.5e1 abc\nnext")
    f:close()
    f = io.open(path)
    local r = show(f:read("*n", "*n", "*n", "*n"), f:read(0), f:read("*l"), f:read(0), try(f.read, f, "*x"))
    f:close()
    return r
end) end)
probe("io.input output", function()
    return show(io.type(io.input()), io.type(io.output()), io.type(io.stderr), type(io.popen), type(io.tmpfile()))
end)
probe("file:setvbuf flush", function()
    local f = io.tmpfile()
    local r = show(f:setvbuf("full", 1024), f:flush(), io.type(f), tostring(f):match("^file %(") ~= nil)
    f:close()
    return r .. " " .. tostring(f)
end)
probe("io.write returns", function() return show(io.type(io.write(""))) end)

-- The operating system.
probe("os", function() return withTempFile(function(path)
    local f = io.open(path, "w")
    f:close()
    local renamed = path .. ".moved"
    local r = show(os.rename(path, renamed), os.remove(renamed), select("#", os.remove(renamed)),
        type(os.clock()), type(os.time()), os.difftime(10, 4), type(os.getenv("PATH")), os.getenv("NO_SUCH_VARIABLE_HERE"),
        os.time({year = 2000, month = 1, day = 1, hour = 12}) - os.time({year = 2000, month = 1, day = 1, hour = 0}),
        os.date("!%Y-%m-%d %H:%M:%S", 86400), os.date("!*t", 0).year, type(os.setlocale()), os.setlocale(nil, "numeric"))
    return r
end, ".moved") end)
-- In UTC ("!"): LuaJIT hands "%Ez" to strftime, which gives the zone's offset.
probe("os.date with a bad format", function() return try(os.date, "!%Ez") .. " " .. try(os.date, "!%") end)
probe("os.execute", function() return show(os.execute("exit 3"), os.execute()) end)
probe("os.time of a table without a day", function() return try(os.time, {year = 2000}) end)

-- The debug library.
probe("debug", function()
    local function f(a, b) local c = a return debug.getinfo(1, "nSlu") end
    local info = f(1, 2)
    local out = {show(info.what, info.nups, info.short_src == nil, type(info.currentline), info.namewhat)}
    local function g(x, y) local z = 3 return debug.getlocal(1, 1), debug.getlocal(1, 3) end
    out[#out + 1] = show(g(5, 6))
    local up = 10
    local function h() return up end
    out[#out + 1] = show(debug.getupvalue(h, 1), debug.setupvalue(h, 1, 11), h())
    out[#out + 1] = show(type(debug.getregistry()), debug.getmetatable({}), debug.gethook())
    local t = {}
    debug.setmetatable(t, {__index = function() return 7 end})
    out[#out + 1] = show(t.x, debug.setfenv(function() end, {}) ~= nil, type(debug.getfenv(print)))
    out[#out + 1] = show(type(debug.traceback()), debug.traceback("msg", 50), debug.traceback(t) == t)
    local count = 0
    debug.sethook(function() count = count + 1 end, "l")
    local x = 1
    x = x + 1
    debug.sethook()
    out[#out + 1] = show(count > 0, debug.gethook())
    return table.concat(out, " | ")
end)
probe("debug.getinfo of C functions", function()
    local i = debug.getinfo(print)
    return show(i.what, i.short_src, i.source, i.currentline, i.linedefined, i.nups)
end)
probe("debug.getinfo option f and L", function()
    local function f() end
    local i = debug.getinfo(f, "fL")
    return show(i.func == f, type(i.activelines))
end)
probe("debug.traceback text", function()
    local text = debug.traceback("m", 1)
    return text:match("^m\nstack traceback:\n") and "form ok" or text
end)
probe("debug.setlocal", function()
    local a = 1
    local name = debug.setlocal(1, 1, 5)
    return show(name, a)
end)

-- The language.
probe("goto as a name", function() return try(loadstring, "local goto = 1 return goto") end)
probe("goto as a statement", function() return show(select(2, loadstring("goto x ::x::")) ~= nil) end)
probe("long strings and comments", function() return show(loadstring("return [==[a]]b]==]")(), (loadstring("--[[x]] return 1")())) end)
probe("nested long strings", function() return show(loadstring("return [[a[[b]]") ~= nil) end)
probe("numeric for with a float step", function()
    local n = 0
    for i = 1, 2, 0.1 do n = n + 1 end
    return show(n)
end)
probe("division by zero and NaN comparison", function() return show(1 / 0, -1 / 0, 0 / 0 == 0 / 0, -(0 / 0) ~= -(0 / 0)) end)
probe("concatenation of numbers", function() return show(1 .. "", 1.5 .. "", -0 .. "", 2^63 .. "", 1e100 .. "") end)
probe("comparison errors", function() return try(function() return {} < {} end) .. " " .. try(function() return 1 < "2" end) end)
probe("arithmetic on nil names the variable", function() return try(function() local x return x + 1 end) end)
probe("call of nil names the field", function() return try(function() local t = {} return t.field() end) end)
probe("index of nil names the global", function() return try(function() return undefined_global_here.x end) end)
probe("too many results to unpack", function() return try(unpack, {}, 1, 1e7) end)
probe("string.rep too large", function() return try(string.rep, "x", -1) .. " " .. show(#string.rep("ab", 3, nil)) end)
probe("__len of tables", function() return show(#setmetatable({1}, {__len = function() return 5 end})) end)
probe("__gc of tables", function()
    local collected = false
    setmetatable({}, {__gc = function() collected = true end})
    collectgarbage()
    collectgarbage()
    return show(collected)
end)
probe("__pairs and __ipairs", function()
    local t = setmetatable({}, {__pairs = function() return function() return nil end end,
                                __ipairs = function() return function() return nil end end})
    local n = 0
    for _ in pairs(setmetatable({1}, getmetatable(t))) do n = n + 1 end
    return show(n)
end)
probe("__eq between different types", function()
    local mt = {__eq = function() return true end}
    return show(setmetatable({}, mt) == setmetatable({}, mt), setmetatable({}, mt) == 1)
end)
probe("__lt and __le fallback", function()
    local mt = {__lt = function() return true end}
    return try(function() return setmetatable({}, mt) <= setmetatable({}, mt) end)
end)
probe("__concat __unm __mod __pow", function()
    local mt = {__concat = function() return "cat" end, __unm = function() return "unm" end,
                __mod = function() return "mod" end, __pow = function() return "pow" end}
    local t = setmetatable({}, mt)
    return show(t .. 1, 1 .. t, -t, t % 1, t ^ 2)
end)
probe("__newindex and __call", function()
    local log = {}
    local t = setmetatable({}, {__newindex = function(_, k, v) log[#log + 1] = k .. v end,
                                __call = function(_, a) return a * 2 end})
    t.x = 1
    return show(log[1], t(21), rawget(t, "x"))
end)
probe("__metatable", function() return try(setmetatable, setmetatable({}, {__metatable = false}), {}) end)
probe("__mode", function()
    local t = setmetatable({}, {__mode = "k"})
    t[{}] = 1
    collectgarbage()
    return show(next(t))
end)
probe("string comparison", function() return show("a" < "b", "a\0b" < "a\0c", "Z" < "a", "" < "a") end)
probe("very deep recursion", function()
    local function f(n) if n == 0 then return 0 end return 1 + f(n - 1) end
    return try(f, 1e5)
end)
probe("tail calls", function()
    local function f(n) if n == 0 then return "done" end return f(n - 1) end
    return show(f(1e6))
end)
probe("error with levels", function()
    local function f() error("lvl", 2) end
    local function g() f() end
    return try(g) .. " " .. try(function() error(setmetatable({}, {__tostring = function() return "obj" end})) end)
end)
probe("error level through a tail call of a C function", function()
    local function h() return error("lvl", 2) end
    local function k() h() end
    local _, e = pcall(k)
    return show(e:match(":%d+: lvl$") ~= nil)
end)
probe("hexadecimal escapes", function() return show(loadstring("return '\\x41'")()) end)
probe("coroutine yield from an iterator", function()
    local co = coroutine.create(function()
        for v in function() return coroutine.yield("it") end do return v end
    end)
    return show(coroutine.resume(co))
end)
probe("Lua 5.1 bytecode", function()
    return show(loadstring("\27Lua\81\0\1\4\8\4\8\0"))
end)
probe("number to string conversions", function()
    return show(string.format("%.17g", 0.1), 0.1 + 0.2 == 0.3, 1e300 * 1e10, tostring(1e-320 > 0), 2^-1074 > 0)
end)
probe("integer-valued floats", function() return show(3.0, -0.0, 1e15 + 0.5, 2^53 + 1) end)
probe("string hashing order independence", function()
    local t = {}
    for i = 1, 10 do t["k" .. i] = i end
    local sum = 0
    for _, v in pairs(t) do sum = sum + v end
    return show(sum)
end)
probe("select('#') and nil trailing", function() return show(select("#", nil, nil), select("#")) end)
probe("maximum number of locals", function()
    local src = {"local a1"}
    for i = 2, 201 do src[#src + 1] = "local a" .. i end
    local f, e = loadstring(table.concat(src, "\n"))
    return show(f == nil)
end)
probe("maximum number of upvalues", function()
    local src = {}
    for i = 1, 70 do src[#src + 1] = "local a" .. i .. " = " .. i end
    local uses = {}
    for i = 1, 70 do uses[#uses + 1] = "a" .. i end
    src[#src + 1] = "return function() return " .. table.concat(uses, " + ") .. " end"
    local f, e = loadstring(table.concat(src, "\n"))
    return show(f ~= nil and f()() or "error")
end)

-- The collector.
-- A loop that waits for the collector to clear a weak entry, making garbage
-- it never uses meanwhile: LuaJIT's compiler drops the unused concatenations,
-- nothing is allocated, no collection comes and the loop would never end. The
-- turns are bounded here; Lua 5.1 ends long before the bound.
probe("a loop waiting for a weak entry to be cleared", function()
    collectgarbage()
    local x = setmetatable({[1] = {}}, {__mode = "kv"})
    local A, turns = 0, 0
    while x[1] and turns < 1000000 do
        local a = A .. A .. A .. A
        A = A + 1
        turns = turns + 1
    end
    return x[1] == nil and "cleared" or "still there after " .. turns .. " turns"
end)
-- A count hook of one instruction: Lua 5.1 calls it for every instruction of
-- the loop (more than one per turn); compiled code counts none.
probe("count hook over an empty loop", function()
    local calls = 0
    debug.sethook(function() calls = calls + 1 end, "", 1)
    for i = 1, 1000 do end
    debug.sethook()
    return show(calls >= 1000)
end)
-- A stopped collector stepped until a cycle ends frees the tables a loop made
-- and dropped; on LuaJIT the compiled loop (the second call) makes none.
probe("stepping a stopped collector frees a loop's garbage", function()
    local function freedBySteps()
        collectgarbage()
        collectgarbage("stop")
        local a = {}
        for i = 1, 10000 do a[i] = {{}}; local b = {} end
        local before = collectgarbage("count")
        repeat until collectgarbage("step", 10000)
        local freed = before - collectgarbage("count")
        collectgarbage("restart")
        return freed
    end
    freedBySteps()
    return show(freedBySteps() > 100)
end)
-- What is in use after a full collection: a stand-alone interpreter holds
-- some tens of kilobytes; the client's scripts see the engine's bindings too.
probe("memory in use after a full collection", function()
    collectgarbage()
    collectgarbage()
    return show(gcinfo() > 512)
end)

-- The results of Debian's Lua 5.1 (its stand-alone interpreter, this script
-- with "--print").
local lua51 = {
    ["base functions"] = "assert:function collectgarbage:function dofile:function error:function gcinfo:function getfenv:function getmetatable:function ipairs:function load:function loadfile:function loadstring:function module:function newproxy:function next:function pairs:function pcall:function print:function rawequal:function rawget:function rawset:function require:function select:function setfenv:function setmetatable:function tonumber:function tostring:function type:function unpack:function xpcall:function _G:true Lua 5.1",
    ["coroutine library"] = "create:function resume:function running:function status:function wrap:function yield:function",
    ["debug library"] = "debug:function getfenv:function gethook:function getinfo:function getlocal:function getmetatable:function getregistry:function getupvalue:function setfenv:function sethook:function setlocal:function setmetatable:function setupvalue:function traceback:function",
    ["io library"] = "close:function flush:function input:function lines:function open:function output:function popen:function read:function stderr:userdata stdin:userdata stdout:userdata tmpfile:function type:function write:function",
    ["math library"] = "abs:function acos:function asin:function atan2:function atan:function ceil:function cos:function cosh:function deg:function exp:function floor:function fmod:function frexp:function huge:number ldexp:function log10:function log:function max:function min:function mod:function modf:function pi:number pow:function rad:function random:function randomseed:function sin:function sinh:function sqrt:function tan:function tanh:function",
    ["os library"] = "clock:function date:function difftime:function execute:function exit:function getenv:function remove:function rename:function setlocale:function time:function tmpname:function",
    ["package library"] = "config:string cpath:string loaded:table loaders:table loadlib:function path:string preload:table seeall:function",
    ["string library"] = "byte:function char:function dump:function find:function format:function gfind:function gmatch:function gsub:function len:function lower:function match:function rep:function reverse:function sub:function upper:function",
    ["table library"] = "concat:function foreach:function foreachi:function getn:function insert:function maxn:function remove:function setn:function sort:function",
    ["string methods"] = "true",
    ["math.mod"] = "1 -1 true",
    ["string.gfind"] = "one,two true",
    ["table.getn"] = "3",
    ["table.setn"] = "error: \"'setn' is obsolete\"",
    ["table.foreach"] = "1=10 2=20 1a 2b",
    ["gcinfo"] = "number",
    ["newproxy"] = "\"userdata\" 3 \"userdata\"",
    ["assert"] = "error: \"message\" | error: \"assertion failed!\" | 1 2",
    ["collectgarbage"] = "0 \"number\" true 200 200 0",
    ["error"] = "error: \"m\" | error: table | error: nil | error: \"5\"",
    ["getfenv"] = "true true \"error: \\\"bad argument #1 to '?' (invalid level)\\\"\"",
    ["getmetatable"] = "nil \"locked\" \"table\"",
    ["ipairs"] = "1=1 2=2 error: \"bad argument #1 to '?' (table expected, got no value)\"",
    ["load"] = "3 \"lua51_library.lua:124: reader function must return a string\"",
    ["load of a string"] = "error: \"bad argument #1 to '?' (function expected, got string)\"",
    ["loadstring"] = "1 \"bad:1: unexpected symbol near '+'\"",
    ["loadstring of binary chunks"] = "42",
    ["loadfile and dofile"] = "2 2 true",
    ["next"] = "nil 1 \"error: \\\"invalid key to 'next'\\\"\"",
    ["pairs"] = "10",
    ["pcall"] = "false \"x\" error: \"bad argument #1 to '?' (value expected)\"",
    ["rawequal rawget rawset"] = "nil 1 2 true true",
    ["select"] = "3 \"b\" \"error: \\\"bad argument #1 to '?' (index out of range)\\\"\"",
    ["select negative"] = "\"b\"",
    ["setfenv"] = "5 true",
    ["setmetatable"] = "error: \"bad argument #2 to '?' (nil or table expected)\" error: \"cannot change a protected metatable\"",
    ["tonumber"] = "16 16 35 5 500 nil nil nil \"error: \\\"bad argument #2 to '?' (base out of range)\\\"\" nil 16",
    ["tostring"] = "\"1e+15\" \"1e+16\" \"0.1\" \"9.007199254741e+15\" \"123456789012\" \"nil\" \"true\"",
    ["tostring of infinities"] = "\"inf\" \"-inf\"",
    ["tostring of -0"] = "\"-0\" \"0\" \"0\" \"-0\"",
    ["tostring of NaN"] = "-nan",
    ["__tostring"] = "obj",
    ["type"] = "\"nil\" \"function\" \"thread\" \"error: \\\"bad argument #1 to '?' (value expected)\\\"\"",
    ["unpack"] = "2 1 0",
    ["xpcall"] = "false \"handled e\" true 1 2",
    ["xpcall with arguments"] = "true 0",
    ["module"] = "\"probe_module_x\" \"\" \"table\" true",
    ["require"] = "\"probe_module\" true \"module 'no_such_module_here' not found\"",
    ["require a module that gives nothing"] = "true true",
    ["package"] = "\"string\" \"string\" \"table\" true \"function\" \"function\" \"/\\n;\\n?\\n!\\n-\"",
    ["package.loadlib"] = "3 \"open\"",
    ["require of the ffi module"] = "\"module 'ffi' not found\" nil",
    ["vararg arg table"] = "\"table\"",
    ["coroutine"] = "true 3 | \"suspended\" | true 20 | true 7 | \"dead\" false \"cannot resume dead coroutine\"",
    ["coroutine.running"] = "nil true",
    ["coroutine.wrap"] = "1 2 3 error: \"inside\" error: \"cannot resume dead coroutine\" error: table",
    ["coroutine.yield outside"] = "error: \"attempt to yield across metamethod/C-call boundary\"",
    ["coroutine yield across pcall"] = "true false \"attempt to yield across metamethod/C-call boundary\" false \"cannot resume dead coroutine\"",
    ["coroutine yield across a metamethod"] = "false \"attempt to yield across metamethod/C-call boundary\"",
    ["coroutine.resume errors"] = "error: \"bad argument #1 to '?' (coroutine expected)\" false \"x\" \"suspended\"",
    ["string.byte char"] = "97 nil \"Hi\" \"error: \\\"bad argument #1 to '?' (invalid value)\\\"\" 120",
    ["string.dump"] = "\"string\" error: \"unable to dump given function\"",
    ["string.find"] = "5 2 2 nil 4 4 2 1",
    ["string.format"] = "\" 3.14|42|s|ff|FF|10|1.500000e+00|1e+20|A|7|9\"",
    ["string.format %q"] = "\"\\\"a\\\\\\n\\\\\\\"\\\\\\\\b\\\"\"",
    ["string.format %q of a zero byte"] = "\"\\\"\\\\000\\\"\"",
    ["string.format %q of a carriage return"] = "\"\\\"\\\\r\\\"\"",
    ["string.format %q of other control characters"] = "\"\\\"	\\\"\"",
    ["string.format %s"] = "error: \"bad argument #3 to 'format' (string expected, got table)\" error: \"bad argument #2 to '?' (number expected, got string)\" \"3\"",
    ["string.format halfway"] = "34.666625976562 2.062 0 2",
    ["string.format of NaN and infinity"] = "inf -inf -nan 2147483648",
    ["string.format %5s"] = "\"ab   |    x|%\"",
    ["string.gmatch"] = "a1 b2 [] [] [] []",
    ["string.gsub"] = "\"hell0 world\" \"aabbcc\" \"aBc\" \"abc\" \"-a-b-c-\" \"error: \\\"invalid capture index\\\"\" \"%\" 1",
    ["string.gsub with a bad replacement"] = "error: \"bad argument #3 to '?' (string/function/table expected)\"",
    ["string.len lower upper rep reverse sub"] = "3 \"abc\" \"ABC\" \"ababab\" \"\" \"cba\" \"ell\" \"hello\" \"hello\" \"\"",
    ["string.match"] = "\"key\" 2 nil \"x\" \"[a]\" \"THE\"",
    ["string patterns with errors"] = "error: \"malformed pattern (missing ']')\" error: \"malformed pattern (ends with '%')\" error: \"unfinished capture\"",
    ["string escapes"] = "function false",
    ["string coercion"] = "11 12 \"1020\" \"error: \\\"attempt to perform arithmetic on a string value\\\"\"",
    ["table.concat"] = "\"1, 2, 3\" \"\" \"23\" \"error: \\\"invalid value (table) at index 1 in table for 'concat'\\\"\"",
    ["table.insert remove"] = "4 0 3 nil \"error: \\\"wrong number of arguments to 'insert'\\\"\"",
    ["table.insert out of range"] = " ",
    ["table.maxn"] = "10",
    ["table.sort"] = "\"1,2,5,8\" \"c,b,a\" \"error: \\\"attempt to compare string with number\\\"\"",
    ["table.sort with an invalid order function"] = "error: \"invalid order function for sorting\"",
    ["length of a table with holes"] = "4 3",
    ["math"] = "2 2 -2 1 5 2 inf -inf 3.1415926535898 4 1024 1 0 3 180 3.1415926535898 0 1 0 1.5707963267949 0 0.78539816339745 0.78539816339745 0 1 0",
    ["math.frexp ldexp modf"] = "0.5 8 3 -3 -0.7",
    ["math.max and min with NaN"] = "-nan 1 -nan 1",
    ["math with no arguments"] = "error: \"bad argument #1 to '?' (number expected, got no value)\" error: \"bad argument #1 to '?' (number expected, got no value)\"",
    ["math.random after math.randomseed"] = "4 33 70 4 \"0.206265\" true",
    ["math.random errors"] = "error: \"bad argument #1 to '?' (interval is empty)\" error: \"bad argument #2 to '?' (interval is empty)\" error: \"wrong number of arguments\" error: \"bad argument #1 to '?' (number expected, got no value)\"",
    ["math.random with big and fractional bounds"] = "true \"error: \\\"bad argument #1 to '?' (interval is empty)\\\"\" true -3",
    ["integer division and modulo"] = "-2 2 1.5 -nan true",
    ["number literals"] = "16 100 0.5 false",
    ["io"] = "true | closed file | file | \"line1\" 2 3.5 \"\" nil \"\" nil | 2 \"ne1\" 5 12 | line1,2,3.5 | 6 | error: \"attempt to use a closed file\" | nil \"/no/such/dir/file: No such file or directory\" 2 | userdata",
    ["io.open modes"] = "r=file w=file a=file r+=file w+=file a+=file rb=file wb=file x=nil rw=file",
    ["io.read formats"] = "12 \"\" \"abc\" \"\" \"error: \\\"bad argument #2 to '?' (invalid format)\\\"\"",
    ["io.input output"] = "\"file\" \"file\" \"file\" \"function\" \"userdata\"",
    ["file:setvbuf flush"] = "true true \"file\" true file (closed)",
    ["io.write returns"] = "nil",
    ["os"] = "true true 3 \"number\" \"number\" 6 \"string\" nil 43200 \"1970-01-02 00:00:00\" 1970 \"string\" \"C\"",
    ["os.date with a bad format"] = "\"%Ez\" \"%\"",
    ["os.execute"] = "768 1",
    ["os.time of a table without a day"] = "error: \"field 'day' missing in date table\"",
    ["debug"] = "\"Lua\" 0 false \"number\" \"local\" | \"x\" \"z\" 3 | \"up\" \"up\" 11 | \"table\" nil nil \"\" 0 | 7 true \"table\" | \"string\" \"msg\\nstack traceback:\" true | true nil \"\" 0",
    ["debug.getinfo of C functions"] = "\"C\" \"[C]\" \"=[C]\" -1 -1 0",
    ["debug.getinfo option f and L"] = "true \"table\"",
    ["debug.traceback text"] = "form ok",
    ["debug.setlocal"] = "\"a\" 5",
    ["goto as a name"] = "function",
    ["goto as a statement"] = "true",
    ["long strings and comments"] = "\"a]]b\" 1",
    ["nested long strings"] = "false",
    ["numeric for with a float step"] = "10",
    ["division by zero and NaN comparison"] = "inf -inf false true",
    ["concatenation of numbers"] = "\"1\" \"1.5\" \"-0\" \"9.2233720368548e+18\" \"1e+100\"",
    ["comparison errors"] = "error: \"attempt to compare two table values\" error: \"attempt to compare number with string\"",
    ["arithmetic on nil names the variable"] = "error: \"attempt to perform arithmetic on local 'x' (a nil value)\"",
    ["call of nil names the field"] = "error: \"attempt to call field 'field' (a nil value)\"",
    ["index of nil names the global"] = "error: \"attempt to index global 'undefined_global_here' (a nil value)\"",
    ["too many results to unpack"] = "error: \"too many results to unpack\"",
    ["string.rep too large"] = "\"\" 6",
    ["__len of tables"] = "1",
    ["__gc of tables"] = "false",
    ["__pairs and __ipairs"] = "1",
    ["__eq between different types"] = "true false",
    ["__lt and __le fallback"] = "false",
    ["__concat __unm __mod __pow"] = "\"cat\" \"cat\" \"unm\" \"mod\" \"pow\"",
    ["__newindex and __call"] = "\"x1\" 42 nil",
    ["__metatable"] = "error: \"cannot change a protected metatable\"",
    ["__mode"] = "nil",
    ["string comparison"] = "true true true true",
    ["very deep recursion"] = "error: \"stack overflow\"",
    ["tail calls"] = "\"done\"",
    ["error with levels"] = "error: \"lvl\" error: table",
    ["error level through a tail call of a C function"] = "true",
    ["hexadecimal escapes"] = "\"x41\"",
    ["coroutine yield from an iterator"] = "false \"attempt to yield across metamethod/C-call boundary\"",
    ["Lua 5.1 bytecode"] = "nil \"binary string: unexpected end in precompiled chunk\"",
    ["number to string conversions"] = "\"0.10000000000000001\" false inf \"true\" true",
    ["integer-valued floats"] = "3 -0 1e+15 9.007199254741e+15",
    ["string hashing order independence"] = "55",
    ["select('#') and nil trailing"] = "2 0",
    ["maximum number of locals"] = "true",
    ["maximum number of upvalues"] = "\"error\"",
    ["a loop waiting for a weak entry to be cleared"] = "cleared",
    ["count hook over an empty loop"] = "true",
    ["stepping a stopped collector frees a loop's garbage"] = "true",
    ["memory in use after a full collection"] = "false",
}

-- What LuaJIT gives instead.
local luajit = {
    ["coroutine library"] = "create:function isyieldable:function resume:function running:function status:function wrap:function yield:function",
    ["debug library"] = "debug:function getfenv:function gethook:function getinfo:function getlocal:function getmetatable:function getregistry:function getupvalue:function setfenv:function sethook:function setlocal:function setmetatable:function setupvalue:function traceback:function upvalueid:function upvaluejoin:function",
    ["package library"] = "config:string cpath:string loaded:table loaders:table loadlib:function path:string preload:table searchpath:function seeall:function",
    ["table library"] = "concat:function foreach:function foreachi:function getn:function insert:function maxn:function move:function remove:function setn:function sort:function",
    ["ipairs"] = "1=1 2=2 error: \"bad argument #1 to '?' (value expected)\"",
    ["load of a string"] = "function",
    ["tostring of -0"] = "\"-0\" \"-0\" \"-0\" \"-0\"",
    ["tostring of NaN"] = "nan",
    ["xpcall with arguments"] = "true 2",
    ["package"] = "\"string\" \"string\" \"table\" true \"function\" \"function\" \"/\\n;\\n?\\n!\\n-\\n\"",
    ["vararg arg table"] = "\"nil\"",
    ["coroutine.yield outside"] = "error: \"attempt to yield across C-call boundary\"",
    ["coroutine yield across pcall"] = "true 1 true true 2",
    ["coroutine yield across a metamethod"] = "true \"x\"",
    ["string.format %q of a zero byte"] = "\"\\\"\\\\0\\\"\"",
    ["string.format %q of a carriage return"] = "\"\\\"\\\\13\\\"\"",
    ["string.format %q of other control characters"] = "\"\\\"\\\\9\\\\26\\\\127\\\"\"",
    ["string.format %s"] = "\"1 table: address\" error: \"bad argument #2 to '?' (number expected, got string)\" \"3\"",
    ["string.format halfway"] = "34.666625976563 2.063 1 2",
    ["string.format of NaN and infinity"] = "inf -inf nan 2147483648",
    ["math.max and min with NaN"] = "1 nan 1 nan",
    ["integer division and modulo"] = "-2 2 1.5 nan true",
    ["number literals"] = "16 100 0.5 true",
    ["os.date with a bad format"] = "\"+0000\" \"%\"",
    ["debug"] = "\"Lua\" 1 false \"number\" \"\" | \"x\" \"z\" 3 | \"up\" \"up\" 11 | \"table\" nil nil \"\" 0 | 7 true \"table\" | \"string\" \"msg\\nstack traceback:\" true | true nil \"\" 0",
    ["debug.getinfo of C functions"] = "\"C\" \"[C]\" \"=[C]\" -1 -1 1",
    ["error level through a tail call of a C function"] = "false",
    ["hexadecimal escapes"] = "\"A\"",
    ["coroutine yield from an iterator"] = "true \"it\"",
    ["Lua 5.1 bytecode"] = "nil \"(binary): cannot load incompatible bytecode\"",
    ["goto as a statement"] = "false",
    ["nested long strings"] = "true",
    ["a loop waiting for a weak entry to be cleared"] = "still there after 1000000 turns",
    ["count hook over an empty loop"] = "false",
    ["stepping a stopped collector frees a loop's garbage"] = "false",
}

-- What the client gives on either interpreter instead of a stand-alone one
-- (the engine's bindings are loaded).
local client = {
    ["memory in use after a full collection"] = "true",
}

local results = {}
for _, p in ipairs(probes) do
    local ok, r = pcall(p[2])
    results[#results + 1] = {p[1], ok and tostring(r) or ("probe failed: " .. tostring(r))}
end

if commandLine and commandLine[1] == "--print" then
    for _, r in ipairs(results) do print(r[1] .. "\t" .. r[2]) end
    return
end

local onJit = rawget(_G, "jit") ~= nil
local mismatches = {}
for _, r in ipairs(results) do
    local name, got = r[1], r[2]
    local want = lua51[name]
    if onJit and luajit[name] ~= nil then
        want = luajit[name]
    end
    if client[name] ~= nil then
        want = client[name]
    end
    if want == nil then
        mismatches[#mismatches + 1] = name .. ": no expected result"
    elseif got ~= want then
        mismatches[#mismatches + 1] = name .. ":\n  got  " .. got .. "\n  want " .. want
    end
    if want == nil or got ~= want then
        mismatches[#mismatches + 1] = string.format("    [%q] = %q,", name, got)
    end
end
for name in pairs(luajit) do
    if lua51[name] == nil then mismatches[#mismatches + 1] = name .. ": listed for LuaJIT only" end
    if lua51[name] == luajit[name] then mismatches[#mismatches + 1] = name .. ": listed as a difference but equal" end
end
for name in pairs(client) do
    if lua51[name] == nil then mismatches[#mismatches + 1] = name .. ": listed for the client only" end
    if lua51[name] == client[name] then mismatches[#mismatches + 1] = name .. ": listed as a difference but equal" end
end
assert(#mismatches == 0, "\n" .. table.concat(mismatches, "\n"))
