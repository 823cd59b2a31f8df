-- A nil passed for an optional argument is not the same as leaving it out.
-- For a boolean, a string or an object argument nil is taken as false, no
-- text or no object; for a number or a value object (a point, a size) the
-- call is refused, and the error names the argument and what the function's
-- first form takes at that place.

local function refusal(f, ...)
    local ok, message = pcall(f, ...)
    assert(not ok, "the call was accepted")
    return message
end

local parent, child = CCNode:create(), CCNode:create()
local refused = {
    -- the call, and what the error says of the argument the first form
    -- cannot take (addChild's first form takes the child alone)
    {function() parent:addChild(child, nil) end, "argument #3 is 'nil'; '[no object]' expected"},
    {function() parent:addChild(child, 1, nil) end, "argument #3 is 'number'; '[no object]' expected"},
    {function() parent:setPosition(1, nil) end, "argument #3 is 'nil'; 'number' expected"},
    {function() CCSpriteBatchNode:create("sdata/none.png", nil) end, "argument #3 is 'nil'; 'number' expected"},
    {function() CCLabelTTF:create("text", "Arial", 12, nil) end, "argument #5 is 'nil'; 'value' expected"},
    {function() CCLabelBMFont:create("text", "none.fnt", nil) end, "argument #4 is 'nil'; 'number' expected"},
}
for i, case in ipairs(refused) do
    local message = refusal(case[1])
    assert(message:find(case[2], 1, true), "case " .. i .. ": " .. message)
end

-- Taken as false, no text or no object.
local sprite = CCSprite:create()
local item = CCMenuItemSprite:create(CCSprite:create(), CCSprite:create(), nil)
assert(tolua.type(item) == "CCMenuItemSprite" and item:getDisabledImage() == nil)
local label = CCLabelTTF:create("text", nil, 12)
assert(tolua.type(label) == "CCLabelTTF" and label:getString() == "text")

-- removeFromParentAndCleanup(nil) is removeFromParentAndCleanup(false): the
-- node keeps its actions.
local holder = CCNode:create()
holder:addChild(sprite)
sprite:runAction(CCMoveBy:create(10, ccp(1, 1)))
sprite:removeFromParentAndCleanup(nil)
assert(sprite:getParent() == nil)
assert(sprite:numberOfRunningActions() == 1, "cleanup ran: " .. sprite:numberOfRunningActions())
