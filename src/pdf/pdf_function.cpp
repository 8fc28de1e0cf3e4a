/*
 * Turns PDF function objects into values that map a list of numbers to a list of numbers. A make
 * call starts a fresh allowance and hands it by reference to build, which recurses through arrays
 * and stitching members, so one whole tree shares one limit on parts and decoded bytes. Parsing
 * and rejection happen there; eval later works from the stored fields alone, chosen by the kind,
 * and passes table functions on to sample. Evaluation relies on what build checked, such as a
 * member list that is never empty.
 */
#include "pdf_function.h"

#include <cmath>
#include <limits>

namespace quorl {

namespace {

// Short or missing arrays are normal in damaged files, so optional entries are read through this
// instead of being indexed directly.
double at(const QList<double> &v, qsizetype i, double fallback) { return i >= 0 && i < v.size() ? v[i] : fallback; }

// The fallback stands in only when the key gives no array. An array that is present but empty
// comes back empty, so callers still have to handle zero entries.
QList<double> numbersOf(const PDFDict &dict, const char *key, const QList<double> &fallback)
{
    if (const auto a = dict.array(key))
        return a->numbers();
    return fallback;
}

}  // namespace

std::optional<PDFFunction> PDFFunction::make(QPDFObjectHandle object)
{
    Allowance allowance;
    return build(object, 0, allowance);
}

std::optional<PDFFunction> PDFFunction::make(const PDFDict &dict, const std::optional<PDFStream> &stream)
{
    Allowance allowance;
    return build(dict, stream, 0, allowance);
}

std::optional<PDFFunction> PDFFunction::build(QPDFObjectHandle object, int depth, Allowance &allowance)
{
    // Arrays are not counted as parts, so depth is what ends a chain of arrays nested in each
    // other or referring back to themselves.
    if (depth > maxDepth)
        return std::nullopt;
    try {
        const PDFObject o(object);
        switch (o.kind) {
        case PDFObject::Kind::stream: {
            const auto dict = o.stream()->dict();
            if (!dict)
                return std::nullopt;
            // Depth stays the same here because this is still the same object, just unwrapped;
            // only stepping into a member adds a level.
            return build(*dict, o.stream(), depth, allowance);
        }
        case PDFObject::Kind::dict:
            return build(*o.dict(), std::nullopt, depth, allowance);
        case PDFObject::Kind::array: {
            const PDFArray array = *o.array();
            auto members = std::make_shared<std::vector<PDFFunction>>();
            const int count = array.count();
            // Once the parts run out, the members built so far are kept and the rest are left
            // unread.
            for (int i = 0; i < count && allowance.parts < maxParts; ++i)
                if (auto f = build(array.object(i), depth + 1, allowance))
                    members->push_back(std::move(*f));
            if (members->empty())
                return std::nullopt;
            PDFFunction f;
            f.kind_ = Kind::each;
            f.functions = std::move(members);
            return f;
        }
        default:
            return std::nullopt;
        }
    } catch (const std::exception &) {
        // Members are built through this overload too, so an exception from a damaged one costs
        // that member and not its siblings.
        return std::nullopt;
    }
}

std::optional<PDFFunction> PDFFunction::build(const PDFDict &dict, const std::optional<PDFStream> &stream, int depth,
                                              Allowance &allowance)
{
    if (depth > maxDepth || ++allowance.parts > maxParts)
        return std::nullopt;
    // The stream's data within what is left of the construction's allowance.
    auto streamData = [&]() -> std::optional<QByteArray> {
        // The allowance belongs to the whole tree: a stream named by several members is charged
        // again for each of them.
        if (!stream || allowance.bytesLeft <= 0)
            return std::nullopt;
        auto data = stream->data(allowance.bytesLeft);
        if (data)
            allowance.bytesLeft -= data->size();
        return data;
    };
    PDFFunction f;
    f.domain = numbersOf(dict, "/Domain", {0, 1});
    const auto type = dict.intValue("/FunctionType");
    if (!type)
        return std::nullopt;
    switch (*type) {
    case 0: {
        f.kind_ = Kind::sampled;
        if (!stream)
            return std::nullopt;
        const auto data = streamData();
        if (!data)
            return std::nullopt;
        f.samples = *data;
        const auto sizeArray = dict.array("/Size");
        const auto rangeArray = dict.array("/Range");
        if (!sizeArray || !rangeArray)
            return std::nullopt;
        // The test is written as a negation so that NaN fails it too, and the upper limit keeps
        // the conversion to qint64 defined. A fraction is cut off: 2.5 becomes 2.
        for (double v : sizeArray->numbers()) {
            // A table dimension must be a real count; anything else makes the function unusable.
            if (!(v >= 1 && v < 1e15))
                return std::nullopt;
            f.size.append(qint64(v));
        }
        const QList<double> range = rangeArray->numbers();
        f.outputs = int(range.size() / 2);
        if (const auto e = dict.array("/Encode")) {
            // Without an encoding the domain spans the whole table: a size of 4 gives the pair 0
            // and 3.
            f.encode = e->numbers();
        } else {
            for (qint64 s : std::as_const(f.size)) {
                f.encode.append(0);
                f.encode.append(double(s - 1));
            }
        }
        // The upper limit of 64 matches the quint64 in which sample gathers the bits of one value.
        const auto bits = dict.intValue("/BitsPerSample").value_or(8);
        if (bits < 0 || bits > 64)
            return std::nullopt;
        f.bits = int(bits);
        // Without a decode array, samples are scaled straight onto the output range.
        f.decode = numbersOf(dict, "/Decode", range);
        return f;
    }
    case 2:
        f.kind_ = Kind::exponential;
        f.c0 = numbersOf(dict, "/C0", {0});
        f.c1 = numbersOf(dict, "/C1", {1});
        // An exponent of 1, the default, makes this a straight line from C0 to C1.
        f.n = pdfNumber(dict.object("/N")).value_or(1);
        return f;
    case 3: {
        f.kind_ = Kind::stitching;
        const auto array = dict.array("/Functions");
        if (!array)
            return std::nullopt;
        auto members = std::make_shared<std::vector<PDFFunction>>();
        const int count = array->count();
        for (int i = 0; i < count && allowance.parts < maxParts; ++i)
            if (auto member = build(array->object(i), depth + 1, allowance))
                members->push_back(std::move(*member));
        if (members->empty())
            return std::nullopt;
        f.functions = std::move(members);
        f.bounds = numbersOf(dict, "/Bounds", {});
        f.encode = numbersOf(dict, "/Encode", {});
        return f;
    }
    case 4: {
        f.kind_ = Kind::postscript;
        if (!stream)
            return std::nullopt;
        const auto data = streamData();
        const auto rangeArray = dict.array("/Range");
        if (!data || !rangeArray)
            return std::nullopt;
        // The program is parsed once and held by shared pointer, so copies of the function share
        // it and eval only runs it.
        f.program = std::make_shared<const std::vector<PSItem>>(PSItem::parse(QString::fromUtf8(*data)));
        f.range = rangeArray->numbers();
        return f;
    }
    default:
        return std::nullopt;
    }
}

QList<double> PDFFunction::eval(const QList<double> &inputs) const
{
    const double x = inputs.isEmpty() ? 0 : inputs[0];
    switch (kind_) {
    case Kind::exponential: {
        if (domain.isEmpty())
            return {};
        const double d0 = domain[0];
        const double d1 = at(domain, 1, 1);
        // The argument order matters for NaN: it fails both comparisons, so the result is d1 and
        // not NaN.
        const double clamped = std::min(d1, std::max(x, d0));
        const double t = std::pow(clamped, n);
        const qsizetype m = std::min(c0.size(), c1.size());
        QList<double> out(m);
        for (qsizetype j = 0; j < m; ++j)
            out[j] = c0[j] + t * (c1[j] - c0[j]);
        // With C0 of 1, C1 of 0 and an exponent of 2, an input of 0.5 gives 1 + 0.25 × (0 − 1) =
        // 0.75.
        return out;
    }
    case Kind::stitching: {
        const double lo = domain.isEmpty() ? 0 : domain[0];
        const double hi = domain.isEmpty() ? 1 : at(domain, 1, 1);
        const double v = std::min(hi, std::max(x, lo));
        qsizetype i = 0;
        // A value equal to a bound belongs to the piece above it. With domain 0 to 1 and one bound
        // at 0.5, an input of 0.5 selects member 1, and 0.75 lies halfway through that member's
        // interval.
        while (i < bounds.size() && v >= bounds[i])
            ++i;
        // Surplus bounds would otherwise index past the last member. As k never exceeds i,
        // bounds[k - 1] below stays inside the list.
        const qsizetype k = std::min<qsizetype>(i, qsizetype(functions->size()) - 1);
        const double lower = k == 0 ? lo : bounds[k - 1];
        const double upper = k < bounds.size() ? bounds[k] : hi;
        const double e0 = at(encode, 2 * k, 0);
        const double e1 = at(encode, 2 * k + 1, 1);
        // An interval of zero width would divide by zero, so it maps to the start of its encoding.
        const double xp = lower == upper ? e0 : e0 + (e1 - e0) * (v - lower) / (upper - lower);
        return (*functions)[size_t(k)].eval({xp});
    }
    case Kind::postscript: {
        std::vector<double> stack(inputs.begin(), inputs.end());
        if (stack.size() > PSItem::maxStack)
            stack.resize(PSItem::maxStack);
        PSItem::run(*program, stack);
        const qsizetype m = range.size() / 2;
        const qsizetype have = qsizetype(stack.size());
        // The outputs are the topmost values, in stack order: with three range pairs and five
        // values left, entries 2 to 4 are taken. A program that leaves too few gives a shorter
        // list.
        const qsizetype count = std::min(m, have);
        QList<double> out(count);
        for (qsizetype i = 0; i < count; ++i) {
            const double value = stack[size_t(have - count + i)];
            out[i] = std::min(range[2 * i + 1], std::max(value, range[2 * i]));
        }
        return out;
    }
    case Kind::each: {
        QList<double> out;
        out.reserve(qsizetype(functions->size()));
        for (const PDFFunction &f : *functions) {
            const QList<double> r = f.eval(inputs);
            // A member without a result adds 0, so the outputs after it keep their positions.
            out.append(r.isEmpty() ? 0 : r[0]);
        }
        return out;
    }
    case Kind::sampled:
        return sample(inputs);
    }
    return {};
}

QList<double> PDFFunction::sample(const QList<double> &inputs) const
{
    if (outputs <= 0)
        return {};
    const double maxv = bits > 31 ? 2147483647.0 : double((quint64(1) << bits) - 1);

    // Encoded positions of the inputs that have a table dimension.
    const qsizetype used = std::min(inputs.size(), size.size());
    QList<double> e(used);
    for (qsizetype i = 0; i < used; ++i) {
        const double d0 = at(domain, 2 * i, 0);
        const double d1 = at(domain, 2 * i + 1, 1);
        const double v = std::min(d1, std::max(inputs[i], d0));
        const double en0 = at(encode, 2 * i, 0);
        const double en1 = at(encode, 2 * i + 1, double(size[i] - 1));
        double p = d0 == d1 ? en0 : en0 + (en1 - en0) * (v - d0) / (d1 - d0);
        p = std::min(double(size[i] - 1), std::max(p, 0.0));
        e[i] = std::isfinite(p) ? p : 0;
    }

    // Offset of the sample row from the later inputs, rounded; an overflow reads as row 0.
    qint64 offset = 0;
    // The first input varies fastest in the table, so the second steps by size[0], the third by
    // size[0] × size[1]. For sizes 4 and 3 with encoded positions 1.25 and 2, the offset is 2 × 4
    // = 8.
    qint64 stride = size.isEmpty() ? 1 : size[0];
    bool overflow = false;
    for (qsizetype j = 1; j < used && !overflow; ++j) {
        qint64 term = 0;
        overflow |= __builtin_mul_overflow(qint64(std::round(e[j])), stride, &term);
        overflow |= __builtin_add_overflow(offset, term, &offset);
        overflow |= __builtin_mul_overflow(stride, size[j], &stride);
    }
    if (overflow)
        offset = 0;

    // Only the first input is interpolated. In the example above, position 1.25 blends rows 9 and
    // 10 with a fraction of 0.25.
    const qint64 f = used > 0 ? qint64(e[0]) : 0;
    const double frac = used > 0 ? e[0] - double(f) : 0;
    // Stopping at the last column keeps the blend from running into the next row of the table.
    const qint64 next = size.isEmpty() ? 0 : std::min(size[0] - 1, f + 1);

    const quint64 totalBits = quint64(samples.size()) * 8;
    const auto *bytes = reinterpret_cast<const unsigned char *>(samples.constData());
    auto read = [&](qint64 row, int j) -> double {
        // Sample number s occupies bits s × bits … s × bits + bits − 1, high bit first.
        qint64 s = 0, start = 0;
        // The sizes come from the file and may describe far more samples than the data holds, so
        // the index is computed with overflow checks and a position past the end reads as 0.
        if (__builtin_mul_overflow(row, qint64(outputs), &s) || __builtin_add_overflow(s, qint64(j), &s)
            || __builtin_mul_overflow(s, qint64(bits), &start) || start < 0)
            return 0;
        if (bits == 0 || quint64(start) >= totalBits)
            return 0;
        quint64 value = 0;
        for (int b = 0; b < bits; ++b) {
            const quint64 bit = quint64(start) + quint64(b);
            if (bit >= totalBits)
                break;
            // With 4 bits per sample, sample 3 starts at bit 12, the low half of byte 1.
            value = (value << 1) | ((bytes[bit >> 3] >> (7 - (bit & 7))) & 1);
        }
        return double(value);
    };

    QList<double> out(outputs);
    for (int j = 0; j < outputs; ++j) {
        qint64 ra = 0, rb = 0;
        if (__builtin_add_overflow(offset, f, &ra) || __builtin_add_overflow(offset, next, &rb)) {
            // A negative row marks an overflow and is read as 0 below.
            ra = rb = -1;
        }
        const double a = ra < 0 ? 0 : read(ra, j);
        const double b = rb < 0 ? 0 : read(rb, j);
        const double dlo = at(decode, 2 * j, 0);
        const double dhi = at(decode, 2 * j + 1, 1);
        // For 8 bits, samples 100 and 200 with a fraction of 0.25 blend to 125, and a decode pair
        // of 0 and 1 turns that into 125 / 255, about 0.49. Zero bits per sample leave maxv at 0,
        // and the lower decode value is used instead of dividing.
        out[j] = maxv == 0 ? dlo : dlo + (dhi - dlo) * (b * frac + a * (1 - frac)) / maxv;
    }
    return out;
}

}  // namespace quorl
