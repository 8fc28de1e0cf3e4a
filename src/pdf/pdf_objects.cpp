#include "pdf_objects.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjGen.hh>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace quorl {

namespace {

// Collects decoded bytes and refuses to grow past its limit, so that a small compressed stream
// cannot expand into all of memory.
class LimitedBuffer : public Pipeline {
public:
    LimitedBuffer(qsizetype limit) : Pipeline("quorl limited buffer", nullptr), limit_(limit) {}

    void write(unsigned char const *data, size_t len) override
    {
        const qsizetype room = limit_ - bytes_.size();
        if (qsizetype(len) > room) {
            bytes_.append(reinterpret_cast<const char *>(data), room);
            full_ = true;
            throw std::length_error("stream data over the limit");
        }
        bytes_.append(reinterpret_cast<const char *>(data), qsizetype(len));
    }
    void finish() override {}

    QByteArray bytes_;
    bool full_ = false;

private:
    qsizetype limit_;
};

// Counts the bytes that pass and keeps none.
class ByteCount : public Pipeline {
public:
    ByteCount() : Pipeline("quorl byte count", nullptr) {}

    void write(unsigned char const *, size_t len) override { bytes_ += qint64(len); }
    void finish() override {}

    qint64 bytes_ = 0;
};

thread_local qint64 decodedBytes = 0;

}  // namespace

qint64 pdfTakeDecodedBytes()
{
    return std::exchange(decodedBytes, 0);
}

void pdfCountDecodedBytes(qint64 bytes) { decodedBytes += bytes; }

qint64 pdfIdentity(const QPDFObjectHandle &object)
{
    const QPDFObjGen og = object.getObjGen();
    if (og.getObj() <= 0)
        return 0;
    return (qint64(og.getObj()) << 16) | (og.getGen() & 0xffff);
}

std::optional<double> pdfNumber(const QPDFObjectHandle &object)
{
    QPDFObjectHandle o = object;
    if (o.isInteger())
        return double(o.getIntValue());
    if (o.isReal()) {
        const double v = o.getNumericValue();
        if (std::isfinite(v))
            return v;
    }
    return std::nullopt;
}

std::optional<QByteArray> pdfStreamData(QPDFObjectHandle stream, qsizetype limit)
{
    if (!stream.isStream())
        return std::nullopt;
    LimitedBuffer buffer(limit);
    bool ok = false;
    try {
        ok = stream.pipeStreamData(&buffer, 0, qpdf_dl_generalized, true, false);
    } catch (const std::exception &) {
        ok = false;
    }
    decodedBytes += buffer.bytes_.size();
    if (!ok && buffer.bytes_.isEmpty())
        return std::nullopt;
    return buffer.bytes_;
}

qint64 pdfStoredBytes(QPDFObjectHandle stream)
{
    if (!stream.isStream())
        return 0;
    // Without filters to undo the call answers false whatever it passed on.
    ByteCount count;
    try {
        stream.pipeStreamData(&count, 0, qpdf_dl_none, true, false);
    } catch (const std::exception &) {
        // What was read before the damage counts.
    }
    return count.bytes_;
}

std::optional<QByteArray> pdfDecodedData(QPDFObjectHandle stream, qsizetype limit, qpdf_stream_decode_level_e level)
{
    if (!stream.isStream())
        return std::nullopt;
    LimitedBuffer buffer(limit);
    bool attempted = false;
    try {
        stream.pipeStreamData(&buffer, &attempted, 0, level, true, false);
    } catch (const std::exception &) {
        // What was decoded before the damage stays; a short result fails its length checks.
    }
    decodedBytes += buffer.bytes_.size();
    QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
    const bool filtered = filter.isName() || (filter.isArray() && filter.getArrayNItems() > 0);
    if (filtered && !attempted)
        return std::nullopt;  // a filter this level cannot undo
    return buffer.bytes_;
}

// ---- PDFDict ------------------------------------------------------------------------------

QPDFObjectHandle PDFDict::object(const char *key) const
{
    QPDFObjectHandle d = ref;
    if (d.isStream())
        d = d.getDict();
    if (!d.isDictionary())
        return QPDFObjectHandle::newNull();
    return d.getKey(key);
}

std::optional<PDFArray> PDFDict::array(const char *key) const
{
    QPDFObjectHandle o = object(key);
    if (o.isArray())
        return PDFArray{o};
    return std::nullopt;
}

std::optional<PDFDict> PDFDict::dict(const char *key) const
{
    QPDFObjectHandle o = object(key);
    if (o.isDictionary())
        return PDFDict{o};
    if (o.isStream())
        return PDFDict{o.getDict()};
    return std::nullopt;
}

std::optional<qint64> PDFDict::intValue(const char *key) const
{
    const std::optional<double> v = pdfNumber(object(key));
    if (!v)
        return std::nullopt;
    const double t = std::trunc(*v);
    // 2^63 itself does not fit; everything strictly inside does.
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0))
        return std::nullopt;
    return qint64(t);
}

std::optional<QString> PDFDict::string(const char *key) const
{
    QPDFObjectHandle o = object(key);
    if (!o.isString())
        return std::nullopt;
    return QString::fromStdString(o.getUTF8Value());
}

// ---- PDFArray -----------------------------------------------------------------------------

int PDFArray::count() const
{
    QPDFObjectHandle a = ref;
    return a.isArray() ? a.getArrayNItems() : 0;
}

QPDFObjectHandle PDFArray::object(int index) const
{
    QPDFObjectHandle a = ref;
    if (!a.isArray() || index < 0 || index >= a.getArrayNItems())
        return QPDFObjectHandle::newNull();
    return a.getArrayItem(index);
}

std::optional<PDFDict> PDFArray::dict(int index) const
{
    QPDFObjectHandle o = object(index);
    if (o.isDictionary())
        return PDFDict{o};
    if (o.isStream())
        return PDFDict{o.getDict()};
    return std::nullopt;
}

QList<double> PDFArray::numbers() const
{
    QList<double> out;
    const int n = count();
    for (int i = 0; i < n; ++i)
        if (const auto v = pdfNumber(object(i)))
            out.append(*v);
    return out;
}

// ---- PDFStream ----------------------------------------------------------------------------

std::optional<PDFDict> PDFStream::dict() const
{
    QPDFObjectHandle s = ref;
    if (!s.isStream())
        return std::nullopt;
    QPDFObjectHandle d = s.getDict();
    if (!d.isDictionary())
        return std::nullopt;
    return PDFDict{d};
}

std::optional<QByteArray> PDFStream::data(qsizetype limit) const { return pdfStreamData(ref, limit); }

// ---- PDFObject ----------------------------------------------------------------------------

PDFObject::PDFObject(QPDFObjectHandle o) : ref(o)
{
    if (o.isBool()) {
        kind = Kind::boolean;
        boolean = o.getBoolValue();
    } else if (o.isInteger() || o.isReal()) {
        kind = Kind::number;
        number = o.isInteger() ? double(o.getIntValue()) : o.getNumericValue();
    } else if (o.isName()) {
        kind = Kind::name;
        const std::string n = o.getName();
        name = QString::fromUtf8(n.size() > 0 && n[0] == '/' ? n.substr(1) : n);
    } else if (o.isString()) {
        kind = Kind::string;
        const std::string s = o.getStringValue();
        string = QByteArray(s.data(), qsizetype(s.size()));
    } else if (o.isArray()) {
        kind = Kind::array;
    } else if (o.isDictionary()) {
        kind = Kind::dict;
    } else if (o.isStream()) {
        kind = Kind::stream;
    } else {
        kind = Kind::null;
    }
}

std::optional<PDFArray> PDFObject::array() const
{
    return kind == Kind::array ? std::optional<PDFArray>(PDFArray{ref}) : std::nullopt;
}

std::optional<PDFDict> PDFObject::dict() const
{
    return kind == Kind::dict ? std::optional<PDFDict>(PDFDict{ref}) : std::nullopt;
}

std::optional<PDFStream> PDFObject::stream() const
{
    return kind == Kind::stream ? std::optional<PDFStream>(PDFStream{ref}) : std::nullopt;
}

}  // namespace quorl
