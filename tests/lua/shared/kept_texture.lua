-- A small texture that lasts for the whole calling script (its render
-- texture is retained and never released), made on first use, for scripts
-- whose cases batch sprites. Load it relative to the calling script:
--   local here = debug.getinfo(1, "S").source:match("^@(.*/)") or ""
--   local batchTexture = dofile(here .. "../shared/kept_texture.lua")
local texture
return function()
    if not texture then
        local rt = CCRenderTexture:create(8, 8)
        rt:retain()
        texture = rt:getSprite():getTexture()
    end
    return texture
end
