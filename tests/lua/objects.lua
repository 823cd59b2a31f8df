-- Tracked engine objects: one handle per live object, invalid once it dies.

local alive = test.alive()
local o = test.newObject()
assert(test.alive() == alive + 1)
assert(tolua.type(o) == "LuaTestObject")
assert(o:getLuaID() == o:getID(), "the reference id is the object id")
assert(o:retainCount() == 1)

o:retain()
assert(o:retainCount() == 2)
o:release()
assert(test.tracked() >= 1)

-- Wrong arguments are script errors, never crashes.
local ok, err = pcall(o.retain, o, "extra")
assert(not ok and err:find("error in function 'retain'", 1, true)
       and err:find("'[no object]' expected", 1, true), err)
ok, err = pcall(o.retain, nil)
assert(not ok, "nil self")

local tracked = test.tracked()
o:release()
assert(test.alive() == alive, "released to zero: destroyed")
assert(test.tracked() == tracked - 1, "its records are gone")

for _, method in ipairs({"retain", "release", "retainCount", "getID"}) do
  local ok2, err2 = pcall(o[method], o)
  assert(not ok2 and err2:find("invalid 'self' in function '" .. method .. "'", 1, true), tostring(err2))
end
assert(type(o) == "userdata", "the stale handle is still a value")
