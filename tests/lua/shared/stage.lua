-- A running scene with one holder node that only the scene holds, for the
-- binding scripts whose cases add, remove and replace nodes. Load it
-- relative to the calling script:
--   local here = debug.getinfo(1, "S").source:match("^@(.*/)") or ""
--   local stage = dofile(here .. "../shared/stage.lua")
--   local scene, holder = stage()
return function()
    local scene = bindtest.scene()
    bindtest.runScene(scene)
    local holder = CCNode:create()
    scene:addChild(holder)
    bindtest.drain()
    return scene, holder
end
