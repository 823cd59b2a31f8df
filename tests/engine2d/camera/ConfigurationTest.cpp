/*
 * Checks how extension strings and GL limits become the answers of the shared configuration. One
 * part feeds made-up strings through setExtensions() and compares flags row by row; the other
 * reads a Mesa context. Both purge the shared object when done, so neither sees the strings or
 * limits the other left.
 */
#include <gtest/gtest.h>

#include "CCConfiguration.h"
#include "GLTestContext.h"

using namespace engine2d;

namespace {

struct ExtensionCase
{
    const char* name;
    const char* extensions; // NULL: GL gave no string
    bool pvrtc, bgra, discard, vao;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of the raw bytes of the struct.
void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.name; }

class ExtensionTable : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionTable, FlagsFollowTheExtensionString)
{
    const ExtensionCase& c = GetParam();
    CCConfiguration* config = CCConfiguration::sharedConfiguration();
    config->setExtensions(c.extensions);
    EXPECT_EQ(c.pvrtc, config->supportsPVRTC());
    EXPECT_EQ(c.bgra, config->supportsBGRA8888());
    EXPECT_EQ(c.discard, config->supportsDiscardFramebuffer());
    EXPECT_EQ(c.vao, config->supportsShareableVAO());
    // Holds for each row, the NULL and empty strings included, so this answer does not depend on
    // the extension string.
    EXPECT_TRUE(config->supportsNPOT());
    CCConfiguration::purgeConfiguration();
}

// The last argument names each instance after its row, so row names must be unique and hold only
// characters valid in a test name.
INSTANTIATE_TEST_SUITE_P(Configuration, ExtensionTable, ::testing::Values(
    ExtensionCase{"none", NULL, false, false, false, false},
    ExtensionCase{"empty", "", false, false, false, false},
    ExtensionCase{"phone", "GL_IMG_texture_compression_pvrtc GL_IMG_texture_format_BGRA8888 "
                           "GL_EXT_discard_framebuffer GL_OES_vertex_array_object",
                  true, true, true, true},
    // Mesa's name of the BGRA format is accepted too; any name containing
    // "vertex_array_object" counts.
    ExtensionCase{"mesa", "GL_EXT_texture_format_BGRA8888 GL_OES_vertex_array_object", false, true, false, true},
    ExtensionCase{"substring", "GL_APPLE_vertex_array_object_x", false, false, false, true}
), [](const ::testing::TestParamInfo<ExtensionCase>& i) { return std::string(i.param.name); });

TEST(Configuration, ReadsTheLimitsAndExtensionsOfTheMesaContext)
{
    // The context has to exist before the configuration is first used, since the values below come
    // from GL.
    GLTestContext::get();
    CCConfiguration* config = CCConfiguration::sharedConfiguration();
    EXPECT_GE(config->getMaxTextureSize(), 2048);
    EXPECT_GE(config->getMaxTextureUnits(), 8);
    EXPECT_GE(config->getMaxSamplesAllowed(), 0);
    EXPECT_EQ(0, config->getMaxModelviewStackDepth());
    EXPECT_TRUE(config->supportsNPOT());
    EXPECT_FALSE(config->supportsPVRTC());
    EXPECT_TRUE(config->supportsShareableVAO());
    EXPECT_TRUE(config->supportsBGRA8888()); // through Mesa's GL_EXT_texture_format_BGRA8888
    EXPECT_TRUE(config->checkForGLExtension("GL_OES_vertex_array_object"));
    EXPECT_FALSE(config->checkForGLExtension("GL_NO_SUCH_extension"));
    // The queries leave no GL error behind.
    EXPECT_EQ((GLenum)GL_NO_ERROR, glGetError());

    // Purged, the next use reads everything again.
    CCConfiguration::purgeConfiguration();
    CCConfiguration* again = CCConfiguration::sharedConfiguration();
    EXPECT_GE(again->getMaxTextureSize(), 2048);
    EXPECT_TRUE(again->supportsShareableVAO());
    CCConfiguration::purgeConfiguration();
}

} // namespace
