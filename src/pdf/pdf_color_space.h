#pragma once

// The colour spaces of fills, strokes, shadings and images: device gray, RGB and CMYK, Lab,
// embedded ICC profiles, Indexed, Separation and DeviceN (with their tint functions) and
// Pattern. A space that cannot be read falls back to a defined one, never to an error.

#include "model/rgba.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>

namespace quorl {

class PDFFunction;
namespace ColorManagement {
class Profile;
}

class PDFColorSpace {
public:
    enum class Kind { gray, rgb, cmyk, pattern, icc, indexed, tinted, lab };

    PDFColorSpace() = default;
    constexpr PDFColorSpace(Kind k) : kind(k) {}  // NOLINT: a device space is its kind

    // Looks a name up among the resources; nothing when absent.
    using Lookup = std::function<std::optional<QPDFObjectHandle>(const QString &)>;
    static PDFColorSpace make(const std::optional<QPDFObjectHandle> &object, const Lookup &lookup);

    // Spaces named through other spaces (Indexed bases, alternates, resource names) nest at
    // most this deep; a space that names itself ends in gray.
    static constexpr int maxNesting = 8;

    int componentCount() const;
    QList<double> initial() const;
    RGBA rgba(const QList<double> &components) const;

    // The parts of the spaces that carry them (empty or null for the others).
    struct Parts;
    const Parts *parts() const { return parts_.get(); }

    Kind kind = Kind::gray;
    friend bool operator==(const PDFColorSpace &, const PDFColorSpace &) = default;

private:
    friend struct ColorSpaceBuilder;
    std::shared_ptr<const Parts> parts_;
};

struct PDFColorSpace::Parts {
    int n = 1;                                                 // icc, tinted: components
    std::shared_ptr<const ColorManagement::Profile> profile;  // icc
    PDFColorSpace base;                                        // indexed
    qint64 hival = 255;                                        // indexed
    QByteArray lookup;                                         // indexed
    PDFColorSpace alternate;                                   // tinted
    std::shared_ptr<const PDFFunction> function;               // tinted; null when unusable
    QList<double> labRange{-100, 100, -100, 100};              // lab: a and b ranges
};

}  // namespace quorl
