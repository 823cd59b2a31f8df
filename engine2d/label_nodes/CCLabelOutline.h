#ifndef ENGINE2D_LABEL_OUTLINE_H
#define ENGINE2D_LABEL_OUTLINE_H

// The outline of a system-font label computed on the processor: the text's
// bitmap stamped several times around its place, blended as the GL stamps
// blend (source alpha, one), with the GL path's filtering and 8-bit
// arithmetic, so that the result is the texture the GL stamps render (on
// Mesa's llvmpipe, byte for byte, as the label tests check).
//
// What the GL path does per stamp and covered pixel: the texel at the pixel
// centre, bilinear between the four nearest texels (clamped to the edge),
// with 8-bit weights (the fraction of the texel coordinate rounded to
// 1/256) and each of the three interpolations rounded to the nearest; the
// stamp's vertex colour times that texel (0 or the texel itself for the
// colours computed here); then destination += source x source alpha, the
// product rounded to the nearest 1/255, saturating at 255.

#include "ccTypes.h"

NS_CC_BEGIN

// Whether a stamp colour is one the processor path computes exactly: each
// colour component 0 or 255, opaque.
bool ccOutlineColorIsExact(ccColor4B color);

// text: tw x th RGBA8 pixels, premultiplied, top row first. out: ow x oh
// RGBA8 pixels, bottom row first, written whole. corners: the lower-left
// corners of the stamps in out's pixels; color: the stamps' vertex colour
// (see ccOutlineColorIsExact).
void ccStampOutline(const unsigned char* text, int tw, int th, unsigned char* out, int ow, int oh,
                    const float (*corners)[2], int stampCount, ccColor4B color);

// Whether drawing into a render texture of w x h pixels begun now maps its
// pixels one to one (the director's matrices as they are, the texture's
// projection as the render texture sets it).
bool ccOutlineMapsPixels(int w, int h);

// Whether the stamps' edges and sampling positions are far enough from a
// rounding step that GL's single-precision arithmetic rounds them as the
// processor path does.
bool ccOutlineIsExact(const float (*corners)[2], int stampCount, int tw, int th);

NS_CC_END

#endif
