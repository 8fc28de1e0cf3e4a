/*
 * Turns a PDF colour space object into a kind plus shared, read-only parts, and turns component
 * values of such a space into RGBA. ColorSpaceBuilder does the parsing and calls itself for
 * resource names, Indexed bases and alternates. rgba() follows the same nesting at paint time: an
 * Indexed or tinted space computes components for its inner space and asks that one for the
 * colour. Device CMYK, Lab and ICC values are handed to ColorManagement.
 */
#include "pdf_color_space.h"

#include "pdf_color_management.h"
#include "pdf_function.h"
#include "pdf_objects.h"

#include <cmath>

namespace quorl {

namespace {

// Lookup tables and profiles beyond these sizes are damage, not colour.
constexpr qsizetype maxLookupBytes = 4 * 1024 * 1024;
constexpr qsizetype maxProfileBytes = 16 * 1024 * 1024;

// Operands missing from a short list count as 0, so an RGB colour given only 0.5 becomes 0.5, 0,
// 0.
double component(const QList<double> &c, qsizetype i) { return i < c.size() ? c[i] : 0.0; }

}  // namespace

struct ColorSpaceBuilder {
    using K = PDFColorSpace::Kind;

    static PDFColorSpace with(K kind, PDFColorSpace::Parts parts)
    {
        PDFColorSpace s(kind);
        // Copies of a space share these parts, and operator== compares the pointer, not the
        // contents: two spaces parsed separately from the same object are unequal.
        s.parts_ = std::make_shared<const PDFColorSpace::Parts>(std::move(parts));
        return s;
    }

    static PDFColorSpace byComponents(qint64 n)
    {
        if (n == 1)
            return K::gray;
        if (n == 4)
            return K::cmyk;
        // Other counts end here as well, so a two-component profile that cannot be used becomes
        // RGB and then takes three components.
        return K::rgb;
    }

    static PDFColorSpace make(const std::optional<QPDFObjectHandle> &object, const PDFColorSpace::Lookup &lookup,
                              int depth)
    {
        // The outermost call has depth 0, so a name that resolves to itself is looked up nine
        // times, at depths 0 to 8, before the tenth call gives gray.
        if (!object || depth > PDFColorSpace::maxNesting)
            return K::gray;
        const PDFObject o(*object);
        if (o.kind == PDFObject::Kind::name) {
            const QString &n = o.name;
            // Built-in names are settled before the lookup, so a resource with the same name does
            // not replace them.
            if (n == u"DeviceGray" || n == u"G" || n == u"CalGray")
                return K::gray;
            if (n == u"DeviceRGB" || n == u"RGB" || n == u"CalRGB")
                return K::rgb;
            if (n == u"DeviceCMYK" || n == u"CMYK")
                return K::cmyk;
            if (n == u"Pattern")
                return K::pattern;
            // The bare name carries no base or table, so its values are read as gray.
            if (n == u"Indexed" || n == u"I")
                return K::gray;
            if (lookup)
                if (const auto found = lookup(n))
                    return make(found, lookup, depth + 1);
            return K::gray;
        }
        const auto array = o.array();
        if (!array)
            return K::gray;
        // A first element that is not a name leaves the family empty, which matches no case below
        // and ends in gray.
        const PDFObject head(array->object(0));
        const QString family = head.kind == PDFObject::Kind::name ? head.name : QString();
        if (family == u"ICCBased")
            return icc(*array);
        if (family == u"CalGray" || family == u"DeviceGray")
            return K::gray;
        if (family == u"CalRGB" || family == u"DeviceRGB")
            return K::rgb;
        if (family == u"DeviceCMYK")
            return K::cmyk;
        if (family == u"Lab") {
            PDFColorSpace::Parts parts;
            // The default range stays unless four numbers are present. rgba() does not apply the
            // range; it is there for users of parts().
            if (const auto dict = array->dict(1))
                if (const auto range = dict->array("/Range"); range && range->numbers().size() >= 4)
                    parts.labRange = range->numbers().mid(0, 4);
            return with(K::lab, std::move(parts));
        }
        if (family == u"Pattern")
            return K::pattern;
        if (family == u"Indexed" || family == u"I") {
            PDFColorSpace::Parts parts;
            QPDFObjectHandle baseObject = array->object(1);
            parts.base = baseObject.isNull() ? PDFColorSpace(K::gray) : make(baseObject, lookup, depth + 1);
            const PDFObject hival(array->object(2));
            if (hival.kind == PDFObject::Kind::number) {
                // A count that is not finite or does not fit gives the largest table PDF allows;
                // a negative one only index 0.
                const double t = std::trunc(hival.number);
                // The bound lies below the qint64 maximum of about 9.22e18, so the cast cannot
                // overflow. 15.7 becomes 15, -3 becomes 0 and 1e30 becomes 255.
                parts.hival = std::isfinite(t) && std::fabs(t) < 9e18 ? std::max<qint64>(qint64(t), 0) : 255;
            }
            const PDFObject table(array->object(3));
            if (table.kind == PDFObject::Kind::string)
                parts.lookup = table.string.left(maxLookupBytes);
            else if (const auto stream = table.stream())
                parts.lookup = stream->data(maxLookupBytes).value_or(QByteArray());
            return with(K::indexed, std::move(parts));
        }
        if (family == u"Separation" || family == u"DeviceN") {
            PDFColorSpace::Parts parts;
            if (family == u"DeviceN") {
                const PDFObject names(array->object(1));
                // At least one component is kept even for an empty name array; Separation relies
                // on the default of 1 in Parts.
                parts.n = names.kind == PDFObject::Kind::array ? std::max(1, names.array()->count()) : 1;
            }
            parts.alternate = make(array->object(2), lookup, depth + 1);
            QPDFObjectHandle fn = array->object(3);
            if (!fn.isNull())
                if (auto f = PDFFunction::make(fn))
                    parts.function = std::make_shared<const PDFFunction>(std::move(*f));
            return with(K::tinted, std::move(parts));
        }
        return K::gray;
    }

    static PDFColorSpace icc(const PDFArray &array)
    {
        qint64 n = 3;
        const auto stream = PDFObject(array.object(1)).stream();
        const auto dict = stream ? stream->dict() : std::nullopt;
        if (dict)
            n = dict->intValue("/N").value_or(3);
        // The profile must have as many channels as /N says, since rgba() fills n values and the
        // profile reads its own channel count. With /N 4 and a three-channel profile, the space
        // becomes generic CMYK.
        if (dict && n >= 1 && n <= 15)
            if (const auto data = stream->data(maxProfileBytes))
                if (auto profile = ColorManagement::profile(*data); profile && profile->channels() == n) {
                    PDFColorSpace::Parts parts;
                    parts.n = int(n);
                    parts.profile = std::move(profile);
                    return with(K::icc, std::move(parts));
                }
        return byComponents(n);
    }
};

PDFColorSpace PDFColorSpace::make(const std::optional<QPDFObjectHandle> &object, const Lookup &lookup)
{
    // Exceptions raised while reading the object stop here, so a damaged space paints as gray.
    try {
        return ColorSpaceBuilder::make(object, lookup, 0);
    } catch (const std::exception &) {
        return Kind::gray;
    }
}

int PDFColorSpace::componentCount() const
{
    switch (kind) {
    case Kind::rgb:
    case Kind::lab:
        return 3;
    case Kind::cmyk:
        return 4;
    case Kind::icc:
    case Kind::tinted:
        // Parts are missing when a space was built from its kind alone; it then counts one
        // component.
        return parts_ ? parts_->n : 1;
    case Kind::gray:
    case Kind::pattern:
    case Kind::indexed:
        break;
    }
    return 1;
}

QList<double> PDFColorSpace::initial() const
{
    switch (kind) {
    case Kind::rgb:
    case Kind::lab:
        return {0, 0, 0};
    case Kind::cmyk:
        return {0, 0, 0, 1};
    case Kind::icc: {
        const int n = componentCount();
        // Four channels are taken to be CMYK, where black is full black ink; zeros would mean no
        // ink.
        if (n == 4)
            return {0, 0, 0, 1};
        return QList<double>(n, 0.0);
    }
    case Kind::tinted:
        // Tints start at 1, the full amount of each colorant.
        return QList<double>(componentCount(), 1.0);
    case Kind::gray:
    case Kind::pattern:
    case Kind::indexed:
        break;
    }
    return {0};
}

RGBA PDFColorSpace::rgba(const QList<double> &c) const
{
    switch (kind) {
    case Kind::rgb:
        return {component(c, 0), component(c, 1), component(c, 2), 1};
    case Kind::cmyk:
        return ColorManagement::cmyk(component(c, 0), component(c, 1), component(c, 2), component(c, 3));
    case Kind::lab:
        return ColorManagement::lab(component(c, 0), component(c, 1), component(c, 2));
    case Kind::icc: {
        if (!parts_ || !parts_->profile)
            return {0, 0, 0, 1};
        double v[16] = {};
        for (int i = 0; i < parts_->n && i < 16; ++i)
            v[i] = component(c, i);
        return parts_->profile->rgba(v);
    }
    case Kind::indexed: {
        if (!parts_)
            return {0, 0, 0, 1};
        const double raw = std::round(component(c, 0));
        const qint64 hival = parts_->hival;
        // An index that is not a number picks the first entry.
        const qint64 i = std::isfinite(raw) ? qint64(std::clamp(raw, 0.0, double(hival))) : 0;
        const int m = parts_->base.componentCount();
        // Dividing the table size avoids overflow in i * m. With an RGB base and 12 bytes there
        // are 4 entries: index 3 reads bytes 9 to 11, while index 4 gives black.
        if (m < 1 || qint64(parts_->lookup.size()) / m <= i)
            return {0, 0, 0, 1};
        QList<double> base(m);
        const auto *bytes = reinterpret_cast<const unsigned char *>(parts_->lookup.constData()) + i * m;
        for (int k = 0; k < m; ++k)
            base[k] = bytes[k] / 255.0;
        return parts_->base.rgba(base);
    }
    case Kind::tinted: {
        // The tint function maps the tints to components of the alternate space, which then
        // supplies the colour.
        if (parts_ && parts_->function)
            return parts_->alternate.rgba(parts_->function->eval(c));
        if (c.isEmpty())
            return {1, 1, 1, 1};
        // Without a function, the first tint alone sets a gray: 0 is white and 1 is black.
        const double v = 1 - c[0];
        return {v, v, v, 1};
    }
    case Kind::gray:
    case Kind::pattern:
        break;
    }
    const double v = component(c, 0);
    return {v, v, v, 1};
}

}  // namespace quorl
