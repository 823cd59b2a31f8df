-- Boxed 64-bit integers: the "__s64" and "__u64" metatables.

local s64, u64 = __s64, __u64
assert(type(s64) == "table" and type(u64) == "table", "both metatables are globals")
assert(s64.__name == "__s64" and u64.__name == "__u64")

local minusOne = test.s64("-1")
local big = test.u64("18446744073709551615")
assert(getmetatable(minusOne) == s64 and getmetatable(big) == u64)
assert(tostring(minusOne) == "-1", tostring(minusOne))
assert(tostring(big) == "18446744073709551615", tostring(big))
assert(tostring(test.s64("-9223372036854775808")) == "-9223372036854775808")

-- Conversion to a Lua number: exact up to 2^53, rounded beyond.
assert(s64.__tonumber(test.s64("-42")) == -42)
assert(u64.__tonumber(test.u64("9007199254740993")) == 9007199254740992)
assert(u64.__tonumber(big) == 2^64)

-- Equality compares the 8 bytes; order is numeric for each kind.
assert(test.s64("7") == test.s64("7"))
assert(test.s64("7") ~= test.s64("8"))
assert(test.s64("-1") < test.s64("1"), "signed order")
assert(test.u64("1") < test.u64("18446744073709551615"), "unsigned order")
assert(test.u64("256") > test.u64("1"), "not byte order")
assert(test.s64("3") <= test.s64("3") and not (test.s64("4") <= test.s64("3")))

-- The metatable functions are reachable by any script: other values are
-- refused with a script error, never read as memory.
for _, name in ipairs({"__tostring", "__tonumber", "__eq", "__lt", "__le"}) do
  for _, bad in ipairs({5, "x", {}, true}) do
    local ok, err = pcall(s64[name], bad, bad)
    assert(not ok and err:find("boxed 64%-bit integer expected"), name .. ": " .. tostring(err))
  end
end
local ok = pcall(u64.__eq, big, 1)
assert(not ok, "second operand is checked too")
