#pragma once

// The colour spaces of fills and strokes. Device gray, RGB and CMYK are understood; a space this
// build cannot convert yet falls back to gray (an ICC-based one to the device space of its
// component count), never to an error.

#include "model/rgba.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <QList>

#include <functional>

namespace quorl {

class PDFColorSpace {
public:
    enum class Kind { gray, rgb, cmyk, pattern };

    PDFColorSpace() = default;
    constexpr PDFColorSpace(Kind k) : kind(k) {}  // NOLINT: a device space is its kind

    // Looks a name up among the resources; nothing when absent.
    using Lookup = std::function<std::optional<QPDFObjectHandle>(const QString &)>;
    static PDFColorSpace make(const std::optional<QPDFObjectHandle> &object, const Lookup &lookup);

    int componentCount() const;
    QList<double> initial() const;
    RGBA rgba(const QList<double> &components) const;

    Kind kind = Kind::gray;
    friend bool operator==(const PDFColorSpace &, const PDFColorSpace &) = default;
};

}  // namespace quorl
