-- Script functions as handler ids: ids count up, are never reused, and a
-- released id calls nothing.

local before = test.functions()
local function add(a, b) return a + b end
local first = test.ref(add)
local second = test.ref(add)
assert(first > 0 and second == first + 1, "the same function twice gets two ids")
assert(test.ref(5) == 0 and test.ref(nil) == 0 and test.ref({}) == 0, "only functions get ids")
assert(test.functions() == before + 2)

-- Results come back as integers: numbers truncated, booleans 1 or 0.
assert(test.call(first, 2, 3) == 5)
assert(test.call(first, 2.9, 0) == 2)
assert(test.call(first, -2.9, 0) == -2)
assert(test.call(test.ref(function() return true end)) == 1)
assert(test.call(test.ref(function() return false end)) == 0)
assert(test.call(test.ref(function() return "12" end)) == 12)
assert(test.call(test.ref(function() return {} end)) == 0)

-- Arguments arrive in order, the last pushed last.
local seen
local collect = test.ref(function(...) seen = {...} end)
test.call(collect, "a", 2, true)
assert(seen[1] == "a" and seen[2] == 2 and seen[3] == true and #seen == 3)

test.unref(first)
test.unref(second)
assert(test.call(first, 1, 1) == 0, "a released id calls nothing")
local third = test.ref(add)
assert(third > second, "ids are not reused after release")

-- A failing handler gives 0 and its error goes to the message handler; the
-- script keeps running.
local reported
local saved = __G__TRACKBACK__
__G__TRACKBACK__ = function(msg) reported = msg return msg end
assert(test.call(test.ref(function() error("handler failed") end)) == 0)
__G__TRACKBACK__ = saved
assert(reported and reported:find("handler failed"), tostring(reported))
