#pragma once

// The image kernels behind the layer effects, on the linear working form (effects_pixels.h).
// Outside the image everything is transparent, so blurs fade towards the edges and whatever
// spreads beyond the image is cut off, as a blur that is cropped back to its input does.

#include "effects_pixels.h"

namespace quorl::effects {

// Where a working image lies within the picture its effects are defined on: the image's top-left
// corner in that picture and the picture's size. Kernels whose result depends on the picture's
// geometry (cell grids, shift limits) use it, so that a part processed alone, with the picture
// transparent around it, gives the same pixels as that part of the whole.
struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    static Placement whole(const LinearImage &image) { return {0, 0, image.width, image.height}; }
};

// How far each kernel can carry a pixel's value, in pixels on each side: what lies further from
// every visible pixel is left exactly as transparent as it was.
int gaussianReach(double sigma);
int motionBlurReach(double radius);
int sharpenReach();

// Gaussian of standard deviation sigma (pixels) over all four channels.
void gaussianBlur(LinearImage &image, double sigma);
// Horizontal uniform streak: the mean over [x − radius, x + radius], ends weighted by their
// fractional coverage.
void motionBlur(LinearImage &image, double radius);

// Brightness is added, contrast scales about mid-grey, saturation mixes with Rec. 709 luma; all
// on the sRGB-encoded colour, where mid-grey is 0.5 and these controls are conventionally defined.
void colorControls(LinearImage &image, double brightness, double contrast, double saturation);
// Rotation of linear RGB about the grey axis by the angle in radians (red towards green).
void hueRotate(LinearImage &image, double radians);
// Linear light multiplied by 2^ev.
void exposure(LinearImage &image, double ev);
// The classic sepia matrix on sRGB-encoded colour, mixed with the identity by intensity.
void sepia(LinearImage &image, double intensity);
// Dissolve by t (clamped to 0–1) from the image to its inverse, 1 − c on sRGB-encoded colour
// with alpha kept; fused into one pass since both share every pixel's alpha.
void invert(LinearImage &image, double t);
// (1 − t)·source + t·target per premultiplied channel, t clamped to 0–1 (not a number: 0).
// Sizes may differ: the result covers both, each transparent outside itself.
LinearImage dissolve(const LinearImage &source, const LinearImage &target, double t);
// Square cells of side `scale` anchored at the bottom-left corner, each filled with the
// area-weighted mean of the pixels it covers (edge cells: of their part inside the image).
void pixellate(LinearImage &image, double scale, const Placement &at);
// Unsharp mask on linear luma: every channel gains sharpness × (Y − Gaussian(Y)), so the
// colour differences (chroma) stay as they were.
void sharpenLuminance(LinearImage &image, double sharpness);
// Multiplies colour by 1 − intensity × smoothstep(radius, radius × (1 + falloff), distance from
// the centre), floored at 0.
void vignette(LinearImage &image, double centreX, double centreY, double radius, double intensity,
              double falloff);
// Each sRGB-encoded channel to `levels` evenly spaced values including 0 and 1 (levels rounded
// to a whole number, at least 2).
void posterize(LinearImage &image, double levels);
// Glow = Gaussian(radius) of the image times intensity (each channel at most 1), screened over
// the image: c + g − c·g on premultiplied values, alpha too, so the glow spills past the content.
void bloom(LinearImage &image, double intensity, double radius);
// Black at `opacity` × alpha, blurred with sigma, moved by (dx, dy) pixels (x right, y down),
// with the image composited over it. Shifts are limited by the size of the picture.
void dropShadow(LinearImage &image, double opacity, double sigma, double dx, double dy, const Placement &at);

}  // namespace quorl::effects
