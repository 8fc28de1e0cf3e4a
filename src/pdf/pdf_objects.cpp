/*
 * Turns qpdf objects into plain values and decodes stream bytes under limits. Decoding runs qpdf's
 * filters into small pipelines that throw to stop early, and their flags tell the calling function
 * why they stopped. The bytes kept by pdfStreamData and pdfDecodedData add to a count per thread,
 * which pdfTakeDecodedBytes hands over and resets. The dictionary and array accessors answer a
 * missing key, a bad index or a wrong type with a null object, an empty optional or a zero count,
 * so that callers can chain them over malformed files.
 */
#include "pdf_objects.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjGen.hh>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

namespace quorl {

namespace {

// Collects decoded bytes and refuses to grow past its limit, so that a small compressed stream
// cannot expand into all of memory.
class LimitedBuffer : public Pipeline {
public:
    explicit LimitedBuffer(qsizetype limit, std::function<bool(qint64)> hold = {})
        : Pipeline("quorl limited buffer", nullptr), limit_(limit), hold_(std::move(hold))
    {
    }

    void write(unsigned char const *data, size_t len) override
    {
        // With a limit of 100 and 90 bytes held, a write of 30 keeps 10, sets full_ and throws. A
        // write that fills the limit exactly does not throw; only a further byte does.
        const qsizetype room = limit_ - bytes_.size();
        const qsizetype kept = std::min(qsizetype(len), room);
        // Asked for before they are kept: what it refuses is never made.
        if (hold_ && kept > 0 && !hold_(kept)) {
            refused_ = true;
            // The exception ends the decoding. The callers treat it and a false answer from qpdf
            // alike, so it does not matter where it is caught.
            throw std::length_error("stream data refused");
        }
        bytes_.append(reinterpret_cast<const char *>(data), kept);
        if (qsizetype(len) > room) {
            full_ = true;
            throw std::length_error("stream data over the limit");
        }
    }
    void finish() override {}

    QByteArray bytes_;
    bool full_ = false;
    bool refused_ = false;

private:
    qsizetype limit_;
    std::function<bool(qint64)> hold_;
};

// Passes over the first bytes and keeps those of a stretch after them; stops the filters once a
// byte beyond the stretch comes.
class StretchBuffer : public Pipeline {
public:
    // goOn is kept as a pointer, so the caller's function must outlive the buffer; an empty one
    // becomes null and is never asked. Bytes are appended to out, which keeps what it already
    // holds.
    StretchBuffer(qsizetype skip, qsizetype take, std::vector<char> &out, const std::function<bool()> &goOn)
        : Pipeline("quorl stretch", nullptr), skip_(skip), take_(take), out_(out), goOn_(goOn ? &goOn : nullptr)
    {
    }

    void write(unsigned char const *data, size_t len) override
    {
        // Set before goOn is asked, so that a stream stopped by the caller still counts as
        // readable.
        passed_ = true;
        if (goOn_ && !(*goOn_)())
            throw std::length_error("stream data no longer wanted");
        size_t from = 0;
        // With skip 10 and take 4, a first write of 8 bytes is passed over whole and leaves 2 to
        // skip. A second write of 8 skips those 2, keeps 4 and finds 2 to spare, which sets more_
        // and stops the filters.
        if (skip_ > 0) {
            from = std::min(len, size_t(skip_));
            skip_ -= qsizetype(from);
        }
        const size_t rest = len - from;
        const size_t kept = std::min(rest, size_t(take_ - taken_));
        out_.insert(out_.end(), reinterpret_cast<const char *>(data) + from, reinterpret_cast<const char *>(data) + from + kept);
        taken_ += qsizetype(kept);
        if (rest > kept) {
            more_ = true;
            throw std::length_error("stream data beyond the stretch");
        }
    }
    void finish() override {}

    qsizetype taken_ = 0;
    bool more_ = false;
    bool passed_ = false;

private:
    qsizetype skip_;
    qsizetype take_;
    std::vector<char> &out_;
    const std::function<bool()> *goOn_ = nullptr;
};

// Counts the bytes that pass and keeps none.
class ByteCount : public Pipeline {
public:
    ByteCount() : Pipeline("quorl byte count", nullptr) {}

    void write(unsigned char const *, size_t len) override { bytes_ += qint64(len); }
    void finish() override {}

    qint64 bytes_ = 0;
};

// One count per thread, so that pages read side by side are not charged for each other's streams.
thread_local qint64 decodedBytes = 0;

// 64 MiB. It caps only the room set aside at the start: under a larger limit the buffer still
// grows past it.
constexpr qsizetype reserveAtMost = qsizetype(64) << 20;

}  // namespace

// Reading the count resets it, so the same bytes are never charged twice.
qint64 pdfTakeDecodedBytes()
{
    return std::exchange(decodedBytes, 0);
}

void pdfCountDecodedBytes(qint64 bytes) { decodedBytes += bytes; }

// Packs the object number above 16 bits of generation: object 12, generation 0 gives 786432, and
// generation 1 gives 786433. Objects written in place have no number and all give 0, so 0 must not
// be used as a key.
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
        // A real too large for a double would come out infinite; it counts as no number, so that
        // callers can calculate with any value they get.
        if (std::isfinite(v))
            return v;
    }
    return std::nullopt;
}

std::optional<QByteArray> pdfStreamData(QPDFObjectHandle stream, qsizetype limit, const std::function<bool()> &goOn)
{
    if (!stream.isStream())
        return std::nullopt;
    // goOn takes the place of the hold callback and is asked before each piece is kept; the number
    // of bytes is of no interest to it.
    LimitedBuffer buffer(limit, goOn ? std::function<bool(qint64)>([&goOn](qint64) { return goOn(); }) : nullptr);
    bool ok = false;
    try {
        ok = stream.pipeStreamData(&buffer, 0, qpdf_dl_generalized, true, false);
    } catch (const std::exception &) {
        ok = false;
    }
    decodedBytes += buffer.bytes_.size();
    // Data cut short by the limit, by damage or by goOn is still returned up to that point. Only a
    // failure that yielded no byte gives nothing, while a stream that decodes to nothing gives an
    // empty array.
    if (!ok && buffer.bytes_.isEmpty())
        return std::nullopt;
    return buffer.bytes_;
}

// Each call decodes the stream from its start and passes over skip bytes again, so later stretches
// cost more than earlier ones. The bytes are not added to the thread's decoded count.
PDFStreamStretch pdfStreamStretch(QPDFObjectHandle stream, qsizetype skip, qsizetype take, std::vector<char> &out,
                                  const std::function<bool()> &goOn)
{
    PDFStreamStretch stretch;
    if (!stream.isStream() || take <= 0)
        return stretch;
    StretchBuffer buffer(skip, take, out, goOn);
    bool ok = false;
    try {
        ok = stream.pipeStreamData(&buffer, 0, qpdf_dl_generalized, true, false);
    } catch (const std::exception &) {
        ok = false;
    }
    stretch.bytes = buffer.taken_;
    stretch.more = buffer.more_;
    // Stopping at the end of the stretch is itself a failure to qpdf, so ok alone would call a
    // long stream unreadable; any data that came through is enough.
    stretch.readable = ok || buffer.passed_;
    return stretch;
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

// Stricter than pdfStreamData: filtered data damaged before the limit gives nothing rather than
// its beginning. Data cut at the limit is returned without a sign of the cut. After a success the
// bytes granted by hold remain taken, and giving them back is up to the caller.
std::optional<QByteArray> pdfDecodedData(QPDFObjectHandle stream, qsizetype limit, qpdf_stream_decode_level_e level,
                                         const std::function<bool(qint64)> &hold)
{
    if (!stream.isStream())
        return std::nullopt;
    QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
    const bool filtered = filter.isName() || (filter.isArray() && filter.getArrayNItems() > 0);
    // Whether this level undoes its filters, asked before anything is decoded: a stream that
    // stops early (at the limit, or damaged) is said not to have been filtered.
    bool attempted = false;
    try {
        stream.pipeStreamData(nullptr, &attempted, 0, level, true, false);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    if (filtered && !attempted)
        return std::nullopt;  // a filter this level cannot undo
    LimitedBuffer buffer(limit, hold);
    // Room for the bytes at once, rather than buffers of every size on the way there, each left
    // to its thread's heap once the next is taken; beyond the allocator's largest heap block the
    // room is mapped on its own and only what is written takes memory.
    buffer.bytes_.reserve(std::min(limit, reserveAtMost));
    bool ok = false;
    try {
        ok = stream.pipeStreamData(&buffer, nullptr, 0, level, true, false);
    } catch (const std::exception &) {
        ok = false;
    }
    decodedBytes += buffer.bytes_.size();
    // Data refused, or damaged before the limit: what was held of it is given back.
    if (buffer.refused_ || (filtered && !ok && !buffer.full_)) {
        // A refused piece was never appended, so the size is exactly what hold granted: two pieces
        // of 40 granted and a third refused give back 80.
        if (hold && !buffer.bytes_.isEmpty())
            hold(-qint64(buffer.bytes_.size()));
        return std::nullopt;
    }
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
    // Fractions are cut toward zero: 2.9 gives 2 and -2.9 gives -2.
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
    // Text strings come in several encodings, which qpdf converts to UTF-8 here; PDFObject keeps
    // the raw bytes instead.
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

// Entries that are not numbers are left out and the later ones move up: [1 /A 3] gives 1 and 3.
// Where positions matter, compare the size with count().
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

std::optional<QByteArray> PDFStream::data(qsizetype limit, const std::function<bool()> &goOn) const
{
    return pdfStreamData(ref, limit, goOn);
}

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
        // qpdf keeps the leading slash in names. It is dropped here, so names are compared as
        // "OCMD", while the keys given to PDFDict::object keep theirs.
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

// A stream gives nothing here, unlike PDFDict::dict, which accepts a stream by its dictionary.
std::optional<PDFDict> PDFObject::dict() const
{
    return kind == Kind::dict ? std::optional<PDFDict>(PDFDict{ref}) : std::nullopt;
}

std::optional<PDFStream> PDFObject::stream() const
{
    return kind == Kind::stream ? std::optional<PDFStream>(PDFStream{ref}) : std::nullopt;
}

}  // namespace quorl
