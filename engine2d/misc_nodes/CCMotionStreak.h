#ifndef ENGINE2D_MOTION_STREAK_H
#define ENGINE2D_MOTION_STREAK_H

// A textured ribbon trailing a moving point. Each frame the current head
// may be appended as a new point; every point fades from opaque to
// transparent over the fade time and is then dropped; the points become a
// triangle strip stroke wide. The node itself stays where it is: its
// setPosition moves the head of the ribbon, not the node.
//
// All arrays are sized once at init for the most points the fade time can
// hold ((int)(fade x 60) + 2); nothing is allocated per frame.

#include <vector>

#include "CCNode.h"
#include "CCProtocols.h"
#include "ccTypes.h"

NS_CC_BEGIN

class CCTexture2D;

class CC_DLL CCMotionStreak : public CCNode, public CCTextureProtocol, public CCRGBAProtocol
{
public:
    CCMotionStreak();
    virtual ~CCMotionStreak();

    // fade in seconds (more than 0); minSeg the shortest segment, -1 for
    // stroke / 5. NULL when the fade is not a positive time the arrays can
    // be sized for, or (path form) when the image cannot be loaded.
    static CCMotionStreak* create(float fade, float minSeg, float stroke, ccColor3B color, const char* path);
    static CCMotionStreak* create(float fade, float minSeg, float stroke, ccColor3B color, CCTexture2D* texture);
    bool initWithFade(float fade, float minSeg, float stroke, ccColor3B color, const char* path);
    bool initWithFade(float fade, float minSeg, float stroke, ccColor3B color, CCTexture2D* texture);

    // Sets the colour of new points and recolours every existing vertex
    // (alphas stay).
    void tintWithColor(ccColor3B colors);
    // Empties the ribbon at once.
    void reset();

    // Moves the head; marks the starting position as set.
    virtual void setPosition(const CCPoint& position);
    virtual void draw();
    virtual void update(float delta);

    // ---- CCTextureProtocol
    virtual CCTexture2D* getTexture(void);
    virtual void setTexture(CCTexture2D* texture);
    virtual void setBlendFunc(ccBlendFunc blendFunc) { m_tBlendFunc = blendFunc; }
    virtual ccBlendFunc getBlendFunc(void) { return m_tBlendFunc; }

    // ---- CCRGBAProtocol: the colour of new points. The ribbon's opacity
    // comes only from its fading: setOpacity is ignored and getOpacity
    // answers 255 (the head's).
    virtual void setColor(const ccColor3B& color) { m_tColor = color; }
    virtual const ccColor3B& getColor(void) { return m_tColor; }
    virtual GLubyte getOpacity(void) { return 255; }
    virtual void setOpacity(GLubyte opacity) { CC_UNUSED_PARAM(opacity); }
    virtual void setOpacityModifyRGB(bool bValue) { CC_UNUSED_PARAM(bValue); }
    virtual bool isOpacityModifyRGB(void) { return false; }

    bool isFastMode() { return m_bFastMode; }
    void setFastMode(bool bFastMode) { m_bFastMode = bFastMode; }
    bool isStartingPositionInitialized() { return m_bStartingPositionInitialized; }
    void setStartingPositionInitialized(bool bStartingPositionInitialized)
    {
        m_bStartingPositionInitialized = bStartingPositionInitialized;
    }

    // ---- inspection
    unsigned int getNumberOfPoints() const { return m_uNuPoints; }
    unsigned int getMaxPoints() const { return m_uMaxPoints; }
    // Stored squared.
    float getMinSeg() const { return m_fMinSeg; }
    const CCPoint& getPointAt(unsigned int i) const { return m_pPointVertexes[i]; }
    // Two vertices per point, four colour bytes per vertex.
    const GLubyte* getColorPointer() const { return m_pColorPointer.data(); }
    const ccVertex2F* getVertices() const { return m_pVertices.data(); }
    const ccTex2F* getTexCoords() const { return m_pTexCoords.data(); }

protected:
    bool m_bFastMode;
    bool m_bStartingPositionInitialized;
    CCTexture2D* m_pTexture;
    ccBlendFunc m_tBlendFunc;
    CCPoint m_tPositionR;
    ccColor3B m_tColor;
    float m_fStroke;
    float m_fFadeDelta;
    float m_fMinSeg;
    unsigned int m_uMaxPoints;
    unsigned int m_uNuPoints;
    unsigned int m_uPreviousNuPoints;
    std::vector<CCPoint> m_pPointVertexes;
    std::vector<float> m_pPointState;
    std::vector<ccVertex2F> m_pVertices;
    std::vector<GLubyte> m_pColorPointer;
    std::vector<ccTex2F> m_pTexCoords;
};

NS_CC_END

#endif
