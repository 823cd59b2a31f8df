/*
 * Checks the two kinds of grid mesh, plain grids whose cells share vertices and tiled grids whose
 * cells each have four of their own. The GridTest cases use a 480 by 320 harness and inspect mesh
 * arrays, size and position limits, reuse counts and the GL state the grid changes and restores.
 * GridDrawTest instead shows the same scene with and without a grid and compares the frames. When
 * a grid draws, beforeDraw() redirects rendering into the grid's own framebuffer, and afterDraw()
 * returns to the previous one and draws the mesh.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "CCDirector.h"
#include "CCDrawingPrimitives.h"
#include "CCGrabber.h"
#include "CCGrid3D.h"
#include "CCLayer.h"
#include "CCScene.h"
#include "CCTexture2D.h"
#include "CCTiledGrid3D.h"
#include "DirectorHarness.h"
#include "GLTestContext.h"
#include "LogCapture.h"
#include "ccGLStateCache.h"
#include "kazmath/GL/matrix.h"

using namespace engine2d;

namespace {

// Exposes the mesh arrays of the grid kinds.
class Grid3DProbe : public CCGrid3D
{
public:
    // Two floats per vertex, s then t. The pointer belongs to the grid and must not outlive it.
    const float* texCoords() const { return (const float*)m_pTexCoordinates; }
    const GLushort* indices() const { return m_pIndices; }
};

class TiledProbe : public CCTiledGrid3D
{
public:
    const float* texCoords() const { return (const float*)m_pTexCoordinates; }
    const GLushort* indices() const { return m_pIndices; }
};

// Does what a create() would do, but for the probe types, since the inherited factories return the
// base classes. A grid whose init fails is deleted at once, as nobody else holds it, and NULL
// comes back; otherwise the result is autoreleased.
template <class T>
T* makeGrid(const ccGridSize& size)
{
    T* g = new T();
    if (!g->initWithSize(size)) {
        delete g;
        return NULL;
    }
    g->autorelease();
    return g;
}

// The fixed window size is what the expected numbers in these tests are derived from.
class GridTest : public ::testing::Test
{
protected:
    GridTest()
        : harness(480, 320)
    {
    }
    DirectorHarness harness;
};

TEST_F(GridTest, WindowSizedPowerOfTwoTextureAndCellStep)
{
    Grid3DProbe* g = makeGrid<Grid3DProbe>(ccg(15, 10));
    ASSERT_NE(nullptr, g);
    // 512 is the next power of two above both 480 and 320; the content size keeps the window's own
    // measures.
    EXPECT_EQ(512u, g->getTexture()->getPixelsWide());
    EXPECT_EQ(512u, g->getTexture()->getPixelsHigh());
    EXPECT_FLOAT_EQ(480, g->getTexture()->getContentSize().width);
    EXPECT_FLOAT_EQ(320, g->getTexture()->getContentSize().height);
    // 480 / 15 = 32 and 320 / 10 = 32.
    EXPECT_FLOAT_EQ(32, g->getStep().x);
    EXPECT_FLOAT_EQ(32, g->getStep().y);
    EXPECT_FALSE(g->isActive());
    EXPECT_EQ(0, g->getReuseGrid());

    // Vertex (15, 10), the top right, is element 15 * 11 + 10.
    const float* tc = g->texCoords() + 2 * (15 * 11 + 10);
    // Texture coordinates are relative to the full texture, not its content: 480 / 512 = 0.9375
    // and 320 / 512 = 0.625. Each column holds 10 + 1 vertices, hence the factor 11 in the offset.
    EXPECT_FLOAT_EQ(0.9375f, tc[0]);
    EXPECT_FLOAT_EQ(0.625f, tc[1]);
    ccVertex3F v = g->vertex(ccg(15, 10));
    EXPECT_FLOAT_EQ(480, v.x);
    EXPECT_FLOAT_EQ(320, v.y);
    EXPECT_FLOAT_EQ(0, v.z);
}

TEST_F(GridTest, MeshIndicesOfBothKinds)
{
    Grid3DProbe* g = makeGrid<Grid3DProbe>(ccg(1, 1));
    ASSERT_NE(nullptr, g);
    // Vertices 0 and 1 are the left edge from bottom to top, 2 and 3 the right one. The two
    // triangles share the diagonal from 2 to 1.
    EXPECT_EQ(std::vector<GLushort>({0, 2, 1, 2, 3, 1}), std::vector<GLushort>(g->indices(), g->indices() + 6));
    // Cells row by row, vertices column by column.
    Grid3DProbe* g2 = makeGrid<Grid3DProbe>(ccg(2, 2));
    ASSERT_NE(nullptr, g2);
    // Vertex (x, y) has the number x * 3 + y here. The second six indices start at 3, which is (1,
    // 0), so the second cell is the right neighbour of the first.
    EXPECT_EQ(std::vector<GLushort>({3, 6, 4, 6, 7, 4}), std::vector<GLushort>(g2->indices() + 6, g2->indices() + 12));
    EXPECT_FLOAT_EQ(240, g2->vertex(ccg(1, 0)).x);

    TiledProbe* t = makeGrid<TiledProbe>(ccg(2, 1));
    ASSERT_NE(nullptr, t);
    // Tiles share no vertices, so the second tile starts at 4 and repeats the pattern of the first
    // with 4 added.
    EXPECT_EQ(std::vector<GLushort>({0, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7}),
              std::vector<GLushort>(t->indices(), t->indices() + 12));
    // Tile (1, 0) is the right half of the window, x from 240 to 480, and with a single row it
    // spans the full height.
    ccQuad3 q = t->tile(ccg(1, 0));
    EXPECT_FLOAT_EQ(240, q.bl.x);
    EXPECT_FLOAT_EQ(0, q.bl.y);
    EXPECT_FLOAT_EQ(480, q.tr.x);
    EXPECT_FLOAT_EQ(320, q.tr.y);
    EXPECT_FLOAT_EQ(240, q.tl.x);
    EXPECT_FLOAT_EQ(320, q.tl.y);
}

TEST_F(GridTest, FlippedTextureMeasuresFromTheTop)
{
    // Only lends its texture, 512 by 512 with a content of 480 by 320, to the flipped grids below.
    CCGrid3D* own = CCGrid3D::create(ccg(2, 2));
    ASSERT_NE(nullptr, own);
    Grid3DProbe* g = new Grid3DProbe();
    ASSERT_TRUE(g->initWithSize(ccg(2, 2), own->getTexture(), true));
    g->autorelease();
    EXPECT_TRUE(g->isTextureFlipped());
    // Bottom row: t = imageH / height = 320 / 512.
    EXPECT_FLOAT_EQ(0.625f, g->texCoords()[1]);
    // Element 2 is vertex (0, 2), the top of the first column, and + 1 picks its t.
    EXPECT_FLOAT_EQ(0.0f, g->texCoords()[2 * 2 + 1]) << "the top row reaches t = 0";

    TiledProbe* t = new TiledProbe();
    ASSERT_TRUE(t->initWithSize(ccg(1, 1), own->getTexture(), true));
    t->autorelease();
    EXPECT_FLOAT_EQ(0.625f, t->texCoords()[1]);
    // Index 5 is the t of the tile's third vertex, which lies on the top edge.
    EXPECT_FLOAT_EQ(0.0f, t->texCoords()[5]);
}

TEST_F(GridTest, ReuseCopiesTheDeformedMeshWhileCountsLast)
{
    CCGrid3D* g = CCGrid3D::create(ccg(2, 2));
    ASSERT_NE(nullptr, g);
    g->setVertex(ccg(1, 1), vertex3(1, 2, 3));
    g->reuse();
    // The middle vertex still has its undeformed height, 320 / 2 = 160.
    EXPECT_FLOAT_EQ(160, g->originalVertex(ccg(1, 1)).y) << "count 0: nothing copied";

    // Each reuse() with a count above 0 makes the current mesh the original and lowers the count
    // by one: y becomes 2 with one left, then 5 with none left. The third call finds 0, so the 8
    // is never copied.
    g->setReuseGrid(2);
    g->reuse();
    EXPECT_FLOAT_EQ(2, g->originalVertex(ccg(1, 1)).y);
    EXPECT_EQ(1, g->getReuseGrid());
    g->setVertex(ccg(1, 1), vertex3(4, 5, 6));
    g->reuse();
    EXPECT_FLOAT_EQ(5, g->originalVertex(ccg(1, 1)).y);
    EXPECT_EQ(0, g->getReuseGrid());
    g->setVertex(ccg(1, 1), vertex3(7, 8, 9));
    g->reuse();
    EXPECT_FLOAT_EQ(5, g->originalVertex(ccg(1, 1)).y);

    CCTiledGrid3D* t = CCTiledGrid3D::create(ccg(2, 2));
    ASSERT_NE(nullptr, t);
    ccQuad3 q;
    // Everything but tr.x is 0, so the 11 read back can only come from this quad.
    memset(&q, 0, sizeof(q));
    q.tr.x = 11;
    t->setTile(ccg(1, 1), q);
    t->setReuseGrid(1);
    t->reuse();
    EXPECT_FLOAT_EQ(11, t->originalTile(ccg(1, 1)).tr.x);
    EXPECT_EQ(0, t->getReuseGrid());
}

// Grid sizes and positions come from scripts: sizes that 16-bit indices
// cannot number, or empty grids, used to garble the mesh, divide by zero or
// overrun the arrays; positions outside the grid read and wrote past them.
TEST_F(GridTest, RefusedSizesAndPositionsOutsideTheGrid)
{
    LogCapture log;
    struct Case
    {
        ccGridSize size;
        bool grid3D, tiled;
    };
    // 16-bit indices can number 65536 vertices. A plain grid needs (x + 1) * (y + 1): 256 * 256
    // just fits for 255 x 255, 257 * 256 does not. A tiled grid needs 4 * x * y: 128 x 128 just
    // fits, while 129 x 128 needs 66048 and passes only as a plain grid. For 70000 x 70000 even
    // the product exceeds 32 bits.
    const Case cases[] = {
        {ccg(0, 4), false, false},       {ccg(4, -1), false, false},      {ccg(255, 255), true, false},
        {ccg(256, 255), false, false},   {ccg(128, 128), true, true},     {ccg(129, 128), true, false},
        {ccg(70000, 70000), false, false}, {ccg(1, 1), true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.grid3D, CCGrid3D::create(c.size) != NULL) << c.size.x << " x " << c.size.y;
        EXPECT_EQ(c.tiled, CCTiledGrid3D::create(c.size) != NULL) << c.size.x << " x " << c.size.y;
    }
    EXPECT_TRUE(log.contains("cannot be drawn"));

    CCGrid3D* g = CCGrid3D::create(ccg(2, 2));
    ASSERT_NE(nullptr, g);
    // Vertices of a 2 x 2 grid run from 0 to 2 both ways, one more than the cells, so 3 and -1 are
    // the nearest positions outside.
    for (ccGridSize pos : {ccg(3, 0), ccg(0, 3), ccg(-1, 0), ccg(0, -1)}) {
        EXPECT_FALSE(g->containsVertex(pos));
        g->setVertex(pos, vertex3(9, 9, 9));
        // Reading 0 rather than 9 shows that the write was dropped and that a read outside yields
        // zeros.
        EXPECT_FLOAT_EQ(0, g->vertex(pos).x);
        EXPECT_FLOAT_EQ(0, g->originalVertex(pos).x);
    }
    EXPECT_TRUE(g->containsVertex(ccg(2, 2)));

    CCTiledGrid3D* t = CCTiledGrid3D::create(ccg(2, 2));
    ASSERT_NE(nullptr, t);
    // Tiles count cells, so here 2 is already outside, although it is a valid vertex position.
    EXPECT_FALSE(t->containsTile(ccg(2, 0)));
    EXPECT_TRUE(t->containsTile(ccg(1, 1)));
    ccQuad3 q;
    // Fills the floats with a non-zero pattern, so that a stray write would show up in the values
    // read below.
    memset(&q, 7, sizeof(q));
    t->setTile(ccg(0, 2), q);
    EXPECT_FLOAT_EQ(0, t->tile(ccg(0, 2)).tr.y);
    EXPECT_FLOAT_EQ(320, t->tile(ccg(1, 1)).tr.y);
}

TEST_F(GridTest, SwitchingOffAppliesTheDirectorsProjectionAgain)
{
    CCGrid3D* g = CCGrid3D::create(ccg(2, 2));
    ASSERT_NE(nullptr, g);
    harness.director()->setProjection(kCCDirectorProjection2D);
    // Taken while the director's projection is in force, as the reference for the end of the test.
    kmMat4 expected;
    kmGLGetMatrix(KM_GL_PROJECTION, &expected);

    // Replaces that projection with the identity. The 1 in element 0 then tells whether switching
    // the grid on has touched the matrix.
    kmGLMatrixMode(KM_GL_PROJECTION);
    kmGLLoadIdentity();
    g->setActive(true);
    kmMat4 m;
    kmGLGetMatrix(KM_GL_PROJECTION, &m);
    EXPECT_FLOAT_EQ(1, m.mat[0]) << "switching on changes nothing else";

    g->setActive(false);
    kmGLGetMatrix(KM_GL_PROJECTION, &m);
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(expected.mat[i], m.mat[i]) << i;
    }
    // Leaves the modelview stack selected, so that later matrix calls do not alter the projection.
    kmGLMatrixMode(KM_GL_MODELVIEW);
}

TEST_F(GridTest, GrabberRestoresTheFramebufferAndClearColour)
{
    CCGrid3D* g = CCGrid3D::create(ccg(2, 2));
    ASSERT_NE(nullptr, g);

    // Draw through the grid from inside another framebuffer.
    GLuint outer = 0, tex = 0;
    // The outer framebuffer has a name other than 0, so a grid that simply went back to the
    // window's framebuffer would fail the check below.
    glGenFramebuffers(1, &outer);
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, NULL);
    glBindFramebuffer(GL_FRAMEBUFFER, outer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    // The channels differ from one another and from 0, which makes both the change in beforeDraw()
    // and the restoring in afterDraw() visible.
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);

    g->setActive(true);
    g->beforeDraw();
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    // The grid must now be rendering into a framebuffer of its own, neither the outer one nor the
    // window's, with a fully transparent clear colour.
    EXPECT_NE((GLint)outer, bound);
    EXPECT_NE(0, bound);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(0, clear[0]);
    EXPECT_FLOAT_EQ(0, clear[3]);

    unsigned int draws = g_uNumberOfDraws;
    CCNode* target = CCNode::create();
    g->afterDraw(target);
    EXPECT_EQ(draws + 1, g_uNumberOfDraws) << "one draw call for the mesh";
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ((GLint)outer, bound);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(0.25f, clear[0]);
    EXPECT_FLOAT_EQ(0.75f, clear[2]);

    // Binds the window's framebuffer again before the objects are deleted, so nothing afterwards
    // draws into the outer one.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &outer);
    glDeleteTextures(1, &tex);
    g->setActive(false);
}

// Reads the frame after the scene has drawn.
class FrameGrabber : public CCNode
{
public:
    void visit() override
    {
        pixels = GLTestContext::get().readPixels(0, 0, GLTestContext::kWidth, GLTestContext::kHeight);
    }
    GLTestContext::Rgba at(int x, int y) const
    {
        // Four bytes per pixel, row after row. Neither the coordinates nor the presence of a frame
        // is checked.
        size_t i = ((size_t)y * GLTestContext::kWidth + x) * 4;
        return GLTestContext::Rgba{pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
    std::vector<uint8_t> pixels;
};

// A solid rectangle drawn with the shared position program.
class Quad : public CCNode
{
public:
    Quad(float x, float y, float w, float h, ccColor4F c) : m_x(x), m_y(y), m_w(w), m_h(h), m_c(c) {}
    void draw() override;
    float m_x, m_y, m_w, m_h;
    ccColor4F m_c;
};

void Quad::draw()
{
    // Turns corner and size into two opposite corners: 10, 10, 40, 30 becomes (10, 10) to (50,
    // 40).
    ccDrawSolidRect(CCPoint(m_x, m_y), CCPoint(m_x + m_w, m_y + m_h), m_c);
}

TEST(GridDrawTest, NodeThroughAnUndeformedGridLooksAsWithout)
{
    // Sized like the test context's window instead of 480 by 320, because here the pixels read
    // back must match the drawn coordinates.
    DirectorHarness harness(GLTestContext::kWidth, GLTestContext::kHeight);
    FrameGrabber* grabber = new FrameGrabber();
    harness.director()->setNotificationNode(grabber);
    grabber->release();

    auto frame = [&](bool withGrid) {
        CCScene* scene = CCScene::create();
        CCNode* holder = CCNode::create();
        Quad* red = new Quad(10, 10, 40, 30, ccColor4F{1, 0, 0, 1});
        red->autorelease();
        Quad* blue = new Quad(70, 60, 30, 50, ccColor4F{0, 0, 1, 1});
        blue->autorelease();
        holder->addChild(red);
        holder->addChild(blue);
        scene->addChild(holder);
        if (withGrid) {
            CCGrid3D* g = CCGrid3D::create(ccg(4, 4));
            // The grid sits on the parent of both quads, so the two go through the same mesh.
            holder->setGrid(g);
            // A new grid is inactive, and without this the second frame would not exercise it.
            g->setActive(true);
        }
        harness.show(scene);
        // Returned by value: the copy keeps the first frame when the second overwrites the
        // grabber's pixels.
        return grabber->pixels;
    };

    std::vector<uint8_t> plain = frame(false);
    std::vector<uint8_t> gridded = frame(true);
    ASSERT_EQ(plain.size(), gridded.size());
    // The grabber now holds the gridded frame. The points lie inside the red quad, 10 to 50 by 10
    // to 40, and the blue one, 70 to 100 by 60 to 110, so two equally empty frames cannot pass.
    EXPECT_TRUE(colorNear(grabber->at(30, 25), GLTestContext::Rgba{255, 0, 0, 255}));
    EXPECT_TRUE(colorNear(grabber->at(85, 90), GLTestContext::Rgba{0, 0, 255, 255}));
    // Counts pixels, not channels: the first colour channel more than 8 apart settles a pixel, and
    // alpha is left out. The limit below is the perimeter of both quads, 2 * 70 + 2 * 80 = 300
    // pixels.
    size_t differing = 0;
    for (size_t i = 0; i < plain.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs((int)plain[i + c] - (int)gridded[i + c]) > 8) {
                ++differing;
                break;
            }
        }
    }
    // Edges may sample one texel apart.
    EXPECT_LT(differing, 2u * (40 + 30 + 30 + 50));
    // Starts at -1, so the 0 expected below has to come from GL and means the window's framebuffer
    // is bound again.
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(0, bound);
}

} // namespace
