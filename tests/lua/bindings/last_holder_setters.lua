-- Setters whose old value is the only holder of the object whose setter
-- runs: a script's user object or dictionary entry closes the loop, so
-- letting go of the old value frees the object in the middle of its own
-- setter. The setter finishes with the new value held; the object is gone
-- after it (its handle is stale) and nothing is released twice, which the
-- address sanitizer checks.

bindtest.gl()

-- A texture new for each case (what the case makes with it holds it).
local TEX
local function newTexture()
    TEX = CCRenderTexture:create(16, 16):getSprite():getTexture()
end

local function label(text)
    return CCLabelTTF:create(text, "Arial", 12)
end

local function spriteFrames(n)
    local frames = CCArray:create()
    for i = 1, n do
        frames:addObject(CCSpriteFrame:createWithTexture(TEX, CCRectMake(0, 0, 4, 4)))
    end
    return frames
end

local function frameAt(anim, i)
    return tolua.cast(anim:getFrames():objectAtIndex(i), "CCAnimationFrame")
end

local function holding(o)
    local d = CCDictionary:create()
    d:setObject(o, "owner")
    return d
end

-- Each row: name; build() -> owner, a getter that works while the owner
-- lives, the setter call with a new value (which the row keeps to check it).
local ROWS = {
    {"a label item whose old label holds it", function()
        local item = CCMenuItemLabel:create(label("old"))
        item:getLabel():setUserObject(item)
        local new = label("new")
        return item, item.getLabel, function() item:setLabel(new) end, new
    end},
    {"an animation frame whose old user info holds it", function()
        local anim = CCAnimation:createWithSpriteFrames(spriteFrames(1))
        local frame = frameAt(anim, 0)
        frame:setUserInfo(holding(frame))
        anim:setFrames(CCArray:create())
        local new = CCDictionary:create()
        return frame, frame.getUserInfo, function() frame:setUserInfo(new) end, new
    end},
    {"an animation whose old frames hold it", function()
        local anim = CCAnimation:createWithSpriteFrames(spriteFrames(2))
        frameAt(anim, 1):setUserInfo(holding(anim))
        local new = CCArray:create()
        return anim, anim.getFrames, function() anim:setFrames(new) end, new
    end},
    {"an animate action whose old animation holds it", function()
        local anim = CCAnimation:createWithSpriteFrames(spriteFrames(1))
        local animate = CCAnimate:create(anim)
        frameAt(anim, 0):setUserInfo(holding(animate))
        local new = CCAnimation:create()
        return animate, animate.getAnimation, function() animate:setAnimation(new) end, new
    end},
    {"an animate action set up again while its old animation holds it", function()
        local anim = CCAnimation:createWithSpriteFrames(spriteFrames(1))
        local animate = CCAnimate:create(anim)
        frameAt(anim, 0):setUserInfo(holding(animate))
        local new = CCAnimation:createWithSpriteFrames(spriteFrames(1))
        return animate, animate.getAnimation, function() animate:initWithAnimation(new) end, new
    end},
    {"an animation set up again while its old frames hold it", function()
        local anim = CCAnimation:createWithSpriteFrames(spriteFrames(1))
        frameAt(anim, 0):setUserInfo(holding(anim))
        local new = CCArray:create()
        return anim, anim.getFrames, function() anim:initWithAnimationFrames(new, 1, 1) end, new
    end},
    {"a nine-part sprite whose old batch node holds it", function()
        local s = CCScale9Sprite:create()
        local old = CCSpriteBatchNode:createWithTexture(TEX, 9)
        local rect = CCRectMake(0, 0, 12, 12)
        s:updateWithBatchNode(old, rect, false, CCRectMake(4, 4, 4, 4))
        old:setUserObject(s)
        local new = CCSpriteBatchNode:createWithTexture(TEX, 9)
        return s, s.getChildrenCount, function()
            s:updateWithBatchNode(new, rect, false, CCRectMake(4, 4, 4, 4))
        end, new
    end},
    {"table data whose old node list holds it", function()
        local data = MyTableViewData:create()
        local n = CCNode:create()
        n:setUserObject(data)
        data:setNodeList(CCArray:createWithObject(n))
        local new = CCArray:createWithObject(CCNode:create())
        return data, data.getCellTouchHandler, function() data:setNodeList(new) end, new
    end},
}

test("a setter whose old value holds the last reference of its object", function()
    for _, row in ipairs(ROWS) do
        newTexture()
        local owner, getter, set, new = row[2]()
        new:retain()
        bindtest.drain()
        getter(owner) -- alive: only the loop through the old value holds it
        set()
        expect_error("invalid 'self'", getter, owner)
        -- The new value was taken before the old one went: it is still whole.
        eq(1, bindtest.retainCount(new), row[1])
        new:release()
        bindtest.drain()
    end
end)

test("a setter given the value it holds keeps it", function()
    newTexture()
    local anim = CCAnimation:createWithSpriteFrames(spriteFrames(1))
    local animate = CCAnimate:create(anim)
    animate:retain()
    local frame = frameAt(anim, 0)
    local info = CCDictionary:create()
    info:setObject(CCNode:create(), "n")
    frame:setUserInfo(info)
    bindtest.drain()
    -- Each value is held by its slot alone now.
    local ROWS = {
        {"user info", frame, info, frame.setUserInfo, frame.getUserInfo},
        {"animation", animate, anim, animate.setAnimation, animate.getAnimation},
    }
    for _, row in ipairs(ROWS) do
        local owner, value, set, get = row[2], row[3], row[4], row[5]
        set(owner, value)
        eq(value, get(owner), row[1])
        eq(1, bindtest.retainCount(value), row[1])
    end
    eq(1, info:count())
    animate:release()
end)

-- Calls that let go of a held value and then go on with their own object:
-- the value (or what it holds) is the only holder of that object. Each row:
-- name; build() -> owner, a getter that works while the owner lives, the call
-- (which makes its new values itself: nothing made before the drain lives).
local function sprite()
    return CCSprite:createWithTexture(TEX)
end

local function frame(w)
    return CCSpriteFrame:createWithTexture(TEX, CCRectMake(0, 0, w, w))
end

local function nineParts(batch)
    local s = CCScale9Sprite:create()
    s:updateWithBatchNode(batch, CCRectMake(0, 0, 12, 12), false, CCRectMake(4, 4, 4, 4))
    return s
end

-- A button with a title and a background for the highlighted state (which
-- it does not show), the one given holding the button.
local function buttonHeldByHighlighted(part)
    local button = CCControlButton:create(label("t"), CCScale9Sprite:create())
    local title, background = label("h"), CCScale9Sprite:create()
    button:setTitleLabelForState(title, CCControlStateHighlighted)
    button:setBackgroundSpriteForState(background, CCControlStateHighlighted)
    local held = part == "title" and title or background
    held:setUserObject(button)
    return button
end

local GOING_ON = {
    {"a sprite item whose old normal image holds it", function()
        local item = CCMenuItemSprite:create(sprite(), sprite(), sprite())
        item:getNormalImage():setUserObject(item)
        return item, item.getNormalImage, function() item:setNormalImage(sprite()) end
    end},
    {"a sprite item whose old selected image holds it", function()
        local item = CCMenuItemSprite:create(sprite(), sprite(), sprite())
        item:getSelectedImage():setUserObject(item)
        return item, item.getSelectedImage, function() item:setSelectedImage(sprite()) end
    end},
    {"a sprite item whose old disabled image holds it", function()
        local item = CCMenuItemSprite:create(sprite(), sprite(), sprite())
        item:getDisabledImage():setUserObject(item)
        return item, item.getDisabledImage, function() item:setDisabledImage(sprite()) end
    end},
    {"an image item given a frame while its old image holds it", function()
        local item = CCMenuItemImage:create()
        item:setNormalImage(sprite())
        item:getNormalImage():setUserObject(item)
        return item, item.getNormalImage, function() item:setNormalSpriteFrame(frame(4)) end
    end},
    {"a nine-part sprite given a frame while its old batch node holds it", function()
        local old = CCSpriteBatchNode:createWithTexture(TEX, 9)
        local s = nineParts(old)
        old:setUserObject(s)
        return s, s.getChildrenCount, function() s:setSpriteFrame(frame(12)) end
    end},
    {"a nine-part sprite given insets while an old piece holds it", function()
        local batch = CCSpriteBatchNode:createWithTexture(TEX, 9)
        local s = nineParts(batch)
        tolua.cast(batch:getChildren():objectAtIndex(0), "CCNode"):setUserObject(s)
        return s, s.getChildrenCount, function() s:setCapInsets(CCRectMake(2, 2, 8, 8)) end
    end},
    {"a nine-part sprite set up again while its old batch node holds it", function()
        local old = CCSpriteBatchNode:createWithTexture(TEX, 9)
        local s = nineParts(old)
        old:setUserObject(s)
        return s, s.getChildrenCount, function()
            s:initWithBatchNode(CCSpriteBatchNode:createWithTexture(TEX, 9), CCRectMake(0, 0, 12, 12),
                                CCRectMake(4, 4, 4, 4))
        end
    end},
    {"a button whose old title for a state holds it", function()
        local button = buttonHeldByHighlighted("title")
        return button, button.isPushed, function()
            button:setTitleLabelForState(label("new"), CCControlStateHighlighted)
        end
    end},
    {"a button whose old background for a state holds it", function()
        local button = buttonHeldByHighlighted("background")
        return button, button.isPushed, function()
            button:setBackgroundSpriteForState(CCScale9Sprite:create(), CCControlStateHighlighted)
        end
    end},
    {"table data emptied while one of its nodes holds it", function()
        local data = MyTableViewData:create()
        local n = CCNode:create()
        n:setUserObject(data)
        data:setNodeList(CCArray:createWithObject(n))
        return data, data.getCellTouchHandler, function() data:removeAllNode() end
    end},
    {"a rich text view cleared while a row's node holds it", function()
        local view = CRichDisplayer:create(CCSizeMake(200, 100))
        view:addXMLString("<text font='Arial' size='12'>one</text>")
        local nodes = view:getContainer():getChildren()
        tolua.cast(nodes:objectAtIndex(0), "CCNode"):setUserObject(view)
        return view, view.getRows, function() view:clear() end
    end},
    {"a sprite whose fade timer is all that holds it", function()
        local s = sprite()
        s:openFadeChannel(1, 1)
        return s, s.getTexture, function() s:closeFadeChannel() end
    end},
}

test("a call that lets go of the last holder of its object", function()
    for _, row in ipairs(GOING_ON) do
        newTexture()
        local owner, getter, call = row[2]()
        bindtest.drain()
        getter(owner) -- alive: only the held value leads back to it
        call()
        expect_error("invalid 'self'", getter, owner)
        bindtest.drain()
    end
end)
