-- Game-server packets from scripts: fields, positions and the bytes they make.

local function bytes(p)
    -- The body as hex, read back through a second packet's typed reads is not
    -- possible (positions differ), so read the written packet itself.
    local out = {}
    for i = 1, p:wPos() do out[i] = string.format("%02X", p:ReadByte()) end
    return table.concat(out, " ")
end

test("construction and opcode", function()
    local p = WorldPacket:new_local()
    eq(0, p:GetOpcode()); eq(0, p:rPos()); eq(0, p:wPos())
    eq(4464, WorldPacket:new_local(70000):GetOpcode())
    local q = WorldPacket(5, 16)
    eq(5, q:GetOpcode())
    q:SetOpcode(-1)
    eq(65535, q:GetOpcode())
end)

test("reads past the end give zero and still advance", function()
    local p = WorldPacket:new_local()
    eq(0, p:ReadInt()); eq(4, p:rPos())
    eq(0, p:ReadByte()); eq(5, p:rPos())
    eq(false, p:ReadBool())
    local q = WorldPacket:new_local()
    q:WriteByte(1); q:WriteByte(0); q:WriteByte(0)
    eq(1, q:ReadShort()); eq(2, q:rPos())
    eq(0, q:ReadInt()); eq(6, q:rPos())
end)

test("signed and unsigned reads", function()
    local p = WorldPacket:new_local()
    p:WriteShort(-1); p:WriteShort(-1); p:WriteByte(255); p:WriteByte(2)
    eq(-1, p:ReadShort()); eq(65535, p:ReadUShort()); eq(255, p:ReadByte()); eq(true, p:ReadBool())
end)

test("written bytes", function()
    local cases = {
        {function(p) p:WriteShort(-2) end, "FE FF"},
        {function(p) p:WriteInt(3.9) end, "03 00 00 00"},
        {function(p) p:WriteInt(-3.9) end, "FD FF FF FF"},
        {function(p) p:WriteUInt(-1) end, "00 00 00 00"},
        {function(p) p:WriteUInt(2^40) end, "FF FF FF FF"},
        {function(p) p:WriteInt(2^40) end, "FF FF FF 7F"},
        {function(p) p:WriteInt(0/0) end, "00 00 00 00"},
        {function(p) p:WriteFloat(1) end, "00 00 80 3F"},
        {function(p) p:WriteByte(300) end, "2C"},
        {function(p) p:WriteByte(-1) end, "FF"},
        {function(p) p:WriteBool(nil) end, "00"},
        {function(p) p:WriteString("abc") end, "03 00 61 62 63"},
        {function(p) p:WriteString("") end, "00 00"},
        {function(p) p:WriteString(nil) end, "00 00"},
        {function(p) p:WriteString("a\0b") end, "01 00 61"},
        {function(p) p:WriteShort(0); p:WriteInt(5); p:PutShort(0, 7) end, "07 00 05 00 00 00"},
    }
    for i, c in ipairs(cases) do
        local p = WorldPacket:new_local()
        c[1](p)
        eq(c[2], bytes(p), "case " .. i)
    end
end)

test("strings read back and cut short", function()
    local p = WorldPacket:new_local()
    p:WriteString("hello"); p:WriteUShort(5); p:WriteByte(65)
    eq("hello", p:ReadString()); eq(7, p:rPos())
    eq("", p:ReadString()); eq(14, p:rPos())   -- length 5, only one byte left
    local q = WorldPacket:new_local()
    q:WriteByte(1)
    eq("", q:ReadString()); eq(2, q:rPos())
end)

test("a string of 64 KiB or more is refused with an error, and nothing is written", function()
    local p = WorldPacket:new_local()
    p:WriteInt(7)
    for _, n in ipairs({65536, 70000}) do
        expect_error("error in function 'WriteString': WorldPacket:WriteString: the string is longer than 65535 bytes; send it in pieces",
                     p.WriteString, p, string.rep("a", n))
        eq(4, p:wPos(), n .. " bytes write nothing")
    end
    p:WriteString(string.rep("b", 65535))
    eq(7, p:ReadInt())
    eq(65535, #p:ReadString())
    -- What counts is the text up to its first zero byte.
    local q = WorldPacket:new_local()
    q:WriteString("c\0" .. string.rep("d", 70000))
    eq("c", q:ReadString())
end)

test("a put leaves the positions and the size alone", function()
    local p = WorldPacket:new_local()
    p:WriteInt(0)
    p:PutUInt(0, 4294967295)
    eq(4, p:wPos())
    eq(4294967295, p:ReadUInt())
    p:PutInt(2, 1)   -- would run past the body: nothing is written
    eq(4, p:wPos())
end)

test("wrong arguments are script errors", function()
    local p = WorldPacket:new_local()
    expect_error("error in function 'WriteInt'", p.WriteInt, p, "x")
    expect_error("error in function 'PutByte'", p.PutByte, p, 1)
    expect_error("invalid 'self'", function() WorldPacket.ReadInt(nil) end)
end)
