#pragma once

// What reading an SVG as a picture takes besides the SVG itself. Its reader decodes every
// picture the SVG holds (data: URLs) as it parses, at the pictures' own sizes, whatever size
// the SVG is drawn at, and opens any picture it names in another file, by path, whatever that
// path names (a pipe would hold the read for good).

#include "pixel_image.h"

#include <QByteArray>
#include <QList>

namespace quorl::Bitmap {

struct SvgPictures {
    // The pictures it holds, as their headers tell, those held by the SVGs it holds included.
    QList<Claim> held;
    // Whether it shows a picture that is not looked into here: one in another file, or an SVG
    // it holds compressed or too deep within others.
    bool unread = false;
};

// Of the SVG's text (not compressed); text past an XML error is never drawn and not looked at.
SvgPictures svgPictures(const QByteArray &svg);

}  // namespace quorl::Bitmap
