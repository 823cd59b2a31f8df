#ifndef TARVEX_TEST_ALLOCATION_FIXTURE_H
#define TARVEX_TEST_ALLOCATION_FIXTURE_H

// What the allocation-failure tests share: the label fixture (offscreen GL,
// a temporary resource root, clean caches afterwards), a pool of their own,
// the texture "t.png" loaded, and the files the loads read: "c.png", a
// sprite sheet "f.plist" (format 3: frames "a", with the aliases "A1" and
// "A2", and "b") on "f.png", a bitmap font "font.fnt" of "abc", a character
// map "digits.png" and a tile map "m.tmx" (4 x 4 cells, its layer "a" with
// tiles at (0, 0) and (1, 1)).

#include <cstdint>
#include <string>
#include <vector>

#include "../engine2d/label_nodes/LabelTestFixture.h"
#include "../engine2d/tilemap/TMXFixtures.h"

class AllocationFixture : public LabelTest
{
protected:
    void SetUp() override
    {
        LabelTest::SetUp();
        texture = engine2d::CCTextureCache::sharedTextureCache()->addImage(
            writeSolidPng("t.png", 8, 8, 255, 255, 255).c_str());
        ASSERT_NE(nullptr, texture);
        texture->retain();
        writeSolidPng("c.png", 4, 4, 10, 20, 30);
        auto frame = [](const char* name, const char* rect, const char* aliases) {
            return std::string("<key>") + name + "</key><dict><key>spriteSize</key><string>{2,2}</string>" +
                   "<key>spriteOffset</key><string>{0,0}</string>" +
                   "<key>spriteSourceSize</key><string>{2,2}</string>" + "<key>textureRect</key><string>" + rect +
                   "</string><key>textureRotated</key><false/>" + "<key>aliases</key><array>" + aliases +
                   "</array></dict>";
        };
        root.write("f.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                              "<key>metadata</key><dict><key>format</key><integer>3</integer></dict>"
                              "<key>frames</key><dict>" +
                                  frame("a", "{{0,0},{2,2}}", "<string>A1</string><string>A2</string>") +
                                  frame("b", "{{2,2},{2,2}}", "") + "</dict></dict></plist>");
        writeSolidPng("f.png", 4, 4, 10, 20, 30);
        writeFont("font.fnt", "abc", 2, 3, 3, 4);
        writeCharMap("digits.png", 10, 1, 2, 3);
        writeSolidPng("tiles.png", 8, 8, 255, 255, 255);
        std::vector<uint32_t> gids(16, 0);
        gids[0] = 1;
        gids[5] = 2;
        root.write("m.tmx", tmx::map("orthogonal", 4, 4, 4, 4,
                                     tmx::tileset("tiles.png", 4, 4) + tmx::layer("a", 4, 4, gids)));
        engine2d::CCPoolManager::sharedPoolManager()->push();
    }

    void TearDown() override
    {
        if (!texture) {
            return;
        }
        engine2d::CCPoolManager::sharedPoolManager()->pop();
        texture->release();
        LabelTest::TearDown();
    }

    engine2d::CCTexture2D* texture = nullptr;
};

#endif
