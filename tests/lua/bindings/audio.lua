-- The audio facade from scripts: music, effects, volumes and argument checks.
-- Sound files are written here (mono 16-bit WAV); no path handler is set, so
-- paths reach the facade unchanged.

local MUTE = 267312043

local function le(n, bytes)
    local t = {}
    for i = 1, bytes do t[i] = string.char(n % 256); n = math.floor(n / 256) end
    return table.concat(t)
end

-- seconds of a square wave at 8000 Hz
local function writeWav(path, seconds)
    local frames = math.floor(8000 * seconds)
    local samples = {}
    for i = 1, frames do samples[i] = (i % 40 < 20) and le(8000, 2) or le(65536 - 8000, 2) end
    local data = table.concat(samples)
    local f = assert(io.open(path, "wb"))
    f:write("RIFF", le(36 + #data, 4), "WAVE", "fmt ", le(16, 4), le(1, 2), le(1, 2),
            le(8000, 4), le(16000, 4), le(2, 2), le(16, 2), "data", le(#data, 4), data)
    f:close()
    return path
end

local music = writeWav(TMP .. "/music.wav", 2)
local effect = writeWav(TMP .. "/effect.wav", 0.5)
local audio = SimpleAudioEngine:sharedEngine()

test("one facade for the whole run", function()
    eq(audio, SimpleAudioEngine:sharedEngine())
    eq("SimpleAudioEngine", tolua.type(audio))
    eq(true, audio:willPlayBackgroundMusic())
end)

test("volumes are clamped to 0..1", function()
    local cases = {{1.5, 1}, {-0.5, 0}, {0.25, 0.25}, {1, 1}, {0, 0}}
    for _, c in ipairs(cases) do
        audio:setBackgroundMusicVolume(c[1])
        near(c[2], audio:getBackgroundMusicVolume(), 1e-6, "music " .. c[1])
        audio:setEffectsVolume(c[1])
        near(c[2], audio:getEffectsVolume(), 1e-6, "effects " .. c[1])
    end
    audio:setBackgroundMusicVolume(1)
    audio:setEffectsVolume(1)
end)

test("music plays once by default, pauses, resumes, rewinds and stops", function()
    audio:playBackgroundMusic(music)
    eq(true, audio:isBackgroundMusicPlaying())
    audio:pauseBackgroundMusic()
    eq(false, audio:isBackgroundMusicPlaying())
    audio:resumeBackgroundMusic()
    eq(true, audio:isBackgroundMusicPlaying())
    audio:rewindBackgroundMusic()
    eq(true, audio:isBackgroundMusicPlaying())
    for _, release in ipairs({true, false}) do
        audio:playBackgroundMusic(music, true)
        audio:stopBackgroundMusic(release)
        eq(false, audio:isBackgroundMusicPlaying(), "stop " .. tostring(release))
    end
    audio:playBackgroundMusic(music, true)
    audio:stopBackgroundMusic()
    eq(false, audio:isBackgroundMusicPlaying())
    audio:preloadBackgroundMusic(music)
    eq(false, audio:isBackgroundMusicPlaying())
end)

test("a plain path given to the asynchronous play starts at once", function()
    local called = false
    audio:playBackgroundMusicAsync(music, function() called = true end)
    eq(true, audio:isBackgroundMusicPlaying())
    eq(false, called)
    audio:stopBackgroundMusic()
end)

test("effects give an id that stops them, or the mute code", function()
    local id = audio:playEffect(effect, true)
    eq("number", type(id))
    assert(id ~= MUTE, "effect did not play")
    audio:stopEffect(id)
    eq(MUTE, audio:playEffect(effect .. ".missing"))
    eq(MUTE, audio:playEffect(nil))
    audio:preloadEffect(effect)
    audio:unloadEffect(effect)
    audio:unloadEffect(effect)
    assert(audio:playEffect(effect) ~= MUTE)
    audio:stopEffect(-1)
end)

test("bad arguments raise the binding's errors", function()
    expect_error("error in function 'playBackgroundMusicAsync'", audio.playBackgroundMusicAsync, audio, music, nil)
    expect_error("error in function 'playBackgroundMusicAsync'", audio.playBackgroundMusicAsync, audio, music)
    expect_error("error in function 'playEffect'", audio.playEffect, audio, {})
    expect_error("error in function 'setEffectsVolume'", audio.setEffectsVolume, audio, "loud")
    expect_error("error in function 'stopEffect'", audio.stopEffect, audio)
    expect_error("invalid 'self' in function 'isBackgroundMusicPlaying'", audio.isBackgroundMusicPlaying, nil)
    expect_error("error in function 'playBackgroundMusic'", audio.playBackgroundMusic, audio, music, 1)
end)

test("missing music is silent, not an error", function()
    audio:playBackgroundMusic(music .. ".missing", true)
    eq(false, audio:isBackgroundMusicPlaying())
    audio:playBackgroundMusic(nil)
    audio:pauseBackgroundMusic()
    audio:resumeBackgroundMusic()
    audio:stopBackgroundMusic()
    os.remove(music)
    os.remove(effect)
end)
