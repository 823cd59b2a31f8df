-- The window of the sprite scenes: 800 x 480, no vsync (the frame is timed,
-- not paced), only the modules the scenes use.
function love.conf(t)
    t.identity = "tarvex-sprite-bench"
    t.window.title = "sprite bench"
    t.window.width = 800
    t.window.height = 480
    t.window.vsync = 0
    t.modules.audio = false
    t.modules.sound = false
    t.modules.joystick = false
    t.modules.physics = false
    t.modules.touch = false
    t.modules.video = false
end
