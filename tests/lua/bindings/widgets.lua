-- The game's widgets from scripts: web view, grey sprite, digest, edit field
-- and rich-text view.

bindtest.gl()

test("MD5 digests of the RFC 1321 vectors", function()
    local cases = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {string.rep("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
    }
    for _, c in ipairs(cases) do
        local m = MD5Sum:new_local()
        m:put(c[1], #c[1])
        eq(c[2], m:toString(), c[1])
    end
end)

test("MD5 running sums, digests from text and raw bytes", function()
    local m = MD5Sum()
    m:put("abc", 3)
    eq("900150983cd24fb0d6963f7d28e17f72", m:toTempString())
    m:put("def", 3)
    eq("e80b5017098950fc58aad83c8c14978e", m:toString())
    -- Zero bytes count; a shorter length takes the first bytes.
    local z = MD5Sum:new_local()
    z:put("a\0b", 3)
    local y = MD5Sum:new_local()
    y:put("a\0bXYZ", 3)
    eq(z:toString(), y:toString())
    eq("900150983cd24fb0d6963f7d28e17f72", MD5Sum:new_local("900150983CD24FB0D6963F7D28E17F72"):toString())
    eq("000102030405060708090a0b0c0d0e0f",
       MD5Sum:toString("\0\1\2\3\4\5\6\7\8\9\10\11\12\13\14\15extra"))
end)

test("MD5 refuses lengths and digests the string cannot back", function()
    local m = MD5Sum:new_local()
    expect_error("the length exceeds the data", m.put, m, "abc", 4)
    expect_error("16 bytes of digest are needed", MD5Sum.toString, MD5Sum, "short")
    expect_error("error in function 'toString'", MD5Sum.toString, MD5Sum)
    -- Bad hex text makes a digest of zeros, never a read past the string.
    eq("00000000000000000000000000000000", MD5Sum:new_local("12ab"):toString())
end)

test("the web view stand-in", function()
    local v = WebView:create()
    -- The holder is the process's: no page of an earlier script is shown.
    v:removeWebView()
    v:updateURL("http://before/")
    v:showWebView("http://a/", 0, 0, 100, 50)
    v:showWebView("http://b/", 5, 5, 10, 10)
    local lines = table.concat(bindtest.log(), "\n")
    assert(string.find(lines, "WebView: load http://b/", 1, true))
    assert(not string.find(lines, "before", 1, true))
    -- Deleting a view made by new gives up its reference; the page stays
    -- reachable through any other view.
    local w = WebView:new()
    w:delete()
    v:removeWebView()
    eq(true, v:init())
    expect_error("invalid 'self' in function 'delete'", WebView.delete, nil)
end)

test("grey sprites", function()
    eq(nil, MMGrayScaleSprite:create("no/such/file.png"))
    eq(nil, MMGrayScaleSprite:createWithSpriteFrame(nil))
end)
