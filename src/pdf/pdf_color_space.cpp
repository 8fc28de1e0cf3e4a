#include "pdf_color_space.h"

#include "pdf_objects.h"

namespace quorl {

namespace {

// Names that resolve through the resources back to themselves must end somewhere.
constexpr int maxLookupDepth = 8;

PDFColorSpace byComponents(qint64 n)
{
    if (n == 1)
        return PDFColorSpace::Kind::gray;
    if (n == 4)
        return PDFColorSpace::Kind::cmyk;
    return PDFColorSpace::Kind::rgb;
}

PDFColorSpace makeSpace(const std::optional<QPDFObjectHandle> &object, const PDFColorSpace::Lookup &lookup, int depth)
{
    using K = PDFColorSpace::Kind;
    if (!object || depth > maxLookupDepth)
        return K::gray;
    const PDFObject o(*object);
    if (o.kind == PDFObject::Kind::name) {
        const QString &n = o.name;
        if (n == u"DeviceGray" || n == u"G" || n == u"CalGray")
            return K::gray;
        if (n == u"DeviceRGB" || n == u"RGB" || n == u"CalRGB")
            return K::rgb;
        if (n == u"DeviceCMYK" || n == u"CMYK")
            return K::cmyk;
        if (n == u"Pattern")
            return K::pattern;
        if (n == u"Indexed" || n == u"I")
            return K::gray;
        if (lookup)
            if (const auto found = lookup(n))
                return makeSpace(found, lookup, depth + 1);
        return K::gray;
    }
    if (const auto array = o.array()) {
        const PDFObject head(array->object(0));
        const QString family = head.kind == PDFObject::Kind::name ? head.name : QString();
        if (family == u"ICCBased") {
            // The profile itself is not read yet: the component count picks the device space,
            // as it does for a profile that cannot be used.
            qint64 n = 3;
            if (const auto stream = PDFObject(array->object(1)).stream())
                if (const auto dict = stream->dict())
                    n = dict->intValue("/N").value_or(3);
            return byComponents(n);
        }
        if (family == u"CalGray" || family == u"DeviceGray")
            return K::gray;
        if (family == u"CalRGB" || family == u"DeviceRGB")
            return K::rgb;
        if (family == u"DeviceCMYK")
            return K::cmyk;
        if (family == u"Pattern")
            return K::pattern;
    }
    return K::gray;
}

double component(const QList<double> &c, qsizetype i) { return i < c.size() ? c[i] : 0.0; }

}  // namespace

PDFColorSpace PDFColorSpace::make(const std::optional<QPDFObjectHandle> &object, const Lookup &lookup)
{
    return makeSpace(object, lookup, 0);
}

int PDFColorSpace::componentCount() const
{
    switch (kind) {
    case Kind::rgb:
        return 3;
    case Kind::cmyk:
        return 4;
    case Kind::gray:
    case Kind::pattern:
        break;
    }
    return 1;
}

QList<double> PDFColorSpace::initial() const
{
    switch (kind) {
    case Kind::rgb:
        return {0, 0, 0};
    case Kind::cmyk:
        return {0, 0, 0, 1};
    case Kind::gray:
    case Kind::pattern:
        break;
    }
    return {0};
}

RGBA PDFColorSpace::rgba(const QList<double> &c) const
{
    switch (kind) {
    case Kind::rgb:
        return {component(c, 0), component(c, 1), component(c, 2), 1};
    case Kind::cmyk: {
        // Without a CMYK profile in this build the naive conversion stands in for colour
        // management; components are limited first so that the products stay meaningful.
        auto unit = [&](qsizetype i) { return std::clamp(component(c, i), 0.0, 1.0); };
        const double k = 1 - unit(3);
        return {(1 - unit(0)) * k, (1 - unit(1)) * k, (1 - unit(2)) * k, 1};
    }
    case Kind::gray:
    case Kind::pattern:
        break;
    }
    const double v = component(c, 0);
    return {v, v, v, 1};
}

}  // namespace quorl
