// Strings of outside bytes that the bindings hand to scripts, through the
// real Lua host: HTTP bodies are data and reach the script whole, zero bytes
// included, in both directions; the text fields of files and packets end at
// their first zero byte, as the game's scripts read them; digests read every
// byte they are given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include "lua.h"
}

#include "CCFileUtils.h"
#include "CNetSystem.h"
#include "LoopbackHttpServer.h"
#include "LuaTestRunner.h"
#include "TempDir.h"

namespace {

const std::string kBinary("PK\0\3\0\0\xff\xfe tail\0", 12);

// The Lua string literal for any bytes.
std::string luaLiteral(const std::string& bytes)
{
    std::string out = "\"";
    for (unsigned char c : bytes) out += "\\" + std::to_string(c);
    return out + "\"";
}

class LuaByteStringTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("no_proxy", "127.0.0.1", 1);
        engine2d::CCFileUtils::setWriteablePath(dir.path().c_str());
        ASSERT_TRUE(CNetSystem::getInstance()->init());
    }
    void TearDown() override { engine2d::CCFileUtils::setWriteablePath(NULL); }

    // The bytes of the global `result` after running the chunk.
    std::string run(const std::string& chunk)
    {
        if (runner.run(chunk) != 0) {
            ADD_FAILURE() << chunk << "\n" << runner.errorText();
            return "<error>";
        }
        lua_State* L = runner.state();
        lua_getglobal(L, "result");
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        std::string bytes = s ? std::string(s, n) : "<not a string>";
        lua_pop(L, 1);
        return bytes;
    }

    LoopbackHttpServer server;
    TempDir dir;
    LuaTestRunner runner;
};

TEST_F(LuaByteStringTest, OutsideBytesReachScriptsAsTheirKindDemands)
{
    LoopbackHttpServer::Response reply;
    reply.body = kBinary;
    server.route("/bin", reply);
    std::string url = server.url("/bin");
    // A reader's string field: length 12, then the bytes; then a line.
    std::string field = std::string("\x0c\x00", 2) + kBinary;
    dir.write("field.bin", field);
    dir.write("lines.bin", kBinary + "\nnext");
    std::string net = "local net = CNetSystem:getInstance()\n";
    std::string digest(16, '\0');
    digest[15] = '\x01';

    struct Case {
        const char* binding;
        std::string chunk;
        std::string expected;
    };
    const Case cases[] = {
        {"httpGet", net + "result = net:httpGet('" + url + "')", kBinary},
        {"httpPost", net + "result = net:httpPost('" + url + "', " + luaLiteral(kBinary) + ")", kBinary},
        {"CReader:readString()",
         "local r = CReader:new_local('" + dir.file("field.bin") + "'); r:open(); result = r:readString()", "PK"},
        {"CReader:readString(s)",
         "local r = CReader:new_local('" + dir.file("field.bin") + "'); r:open(); local ok; ok, result = r:readString('')",
         "PK"},
        {"CReader:readLine", "local r = CReader:new_local('" + dir.file("lines.bin") + "'); r:open(); result = r:readLine()",
         "PK"},
        {"WorldPacket:ReadString",
         "local p = WorldPacket:new_local(1); p:WriteUShort(12); for _, b in ipairs({" +
             [] {
                 std::string list;
                 for (unsigned char c : kBinary) list += std::to_string(c) + ",";
                 return list;
             }() +
             "}) do p:WriteByte(b) end; result = p:ReadString()",
         "PK"},
        {"MD5Sum.toString of digest bytes", "result = MD5Sum:toString(" + luaLiteral(digest) + ")",
         "00000000000000000000000000000001"},
        {"MD5Sum:put of bytes",
         "local m = MD5Sum:new_local(); m:put(" + luaLiteral(std::string("a\0b", 3)) + ", 3); result = m:toString()",
         // md5 of the three bytes 61 00 62
         "70350f6027bce3713f6b76473084309b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binding);
        EXPECT_EQ(c.expected, run(c.chunk));
    }
    // The POST body left whole as well.
    bool posted = false;
    for (const auto& r : server.requests()) posted = posted || (r.method == "POST" && r.body == kBinary);
    EXPECT_TRUE(posted);
}

} // namespace
