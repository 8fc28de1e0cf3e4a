#pragma once

// A thin value layer over the parsed objects qpdf hands out. Absent keys, wrong types and
// unresolvable references read as nothing; callers choose their own defaults.

#include <qpdf/QPDFObjectHandle.hh>

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quorl {

struct PDFArray;
struct PDFStream;

struct PDFDict {
    QPDFObjectHandle ref;

    std::optional<PDFArray> array(const char *key) const;
    // A stream under the key counts as its dictionary (forms, patterns, functions alike).
    std::optional<PDFDict> dict(const char *key) const;
    // The number truncated toward zero; nothing when absent, not a number, not finite or
    // outside the 64-bit range.
    std::optional<qint64> intValue(const char *key) const;
    // A PDF text string (PDFDocEncoding or UTF-16 with a byte-order mark).
    std::optional<QString> string(const char *key) const;
    QPDFObjectHandle object(const char *key) const;
};

struct PDFArray {
    QPDFObjectHandle ref;

    int count() const;
    std::optional<PDFDict> dict(int index) const;
    QPDFObjectHandle object(int index) const;
    // Every finite number in order; other elements are skipped.
    QList<double> numbers() const;
};

struct PDFStream {
    QPDFObjectHandle ref;

    std::optional<PDFDict> dict() const;
    // Decoded data, at most `limit` bytes; nothing when it cannot be decoded at all. With
    // `goOn`, asked as the filters make the bytes: once it answers false, they stop there.
    std::optional<QByteArray> data(qsizetype limit, const std::function<bool()> &goOn = {}) const;
};

struct PDFObject {
    enum class Kind { boolean, number, name, string, array, dict, stream, null };
    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0;
    QString name;       // without the slash
    QByteArray string;  // raw bytes
    QPDFObjectHandle ref;

    PDFObject() = default;
    explicit PDFObject(QPDFObjectHandle object);

    std::optional<PDFArray> array() const;
    std::optional<PDFDict> dict() const;
    std::optional<PDFStream> stream() const;
};

// The identity of an indirect object (number and generation); 0 for a direct one.
qint64 pdfIdentity(const QPDFObjectHandle &object);
// Number value of an integer or real that is finite.
std::optional<double> pdfNumber(const QPDFObjectHandle &object);
// Bytes this thread decoded from streams since the last call. Building a colour space, a
// function or a font decodes streams that a single operator names; the interpreter charges
// them to the page's work budget, so one operator repeated cannot decode without end.
qint64 pdfTakeDecodedBytes();
// Counts bytes as decoded by this thread: what was decoded once and kept costs as much again.
void pdfCountDecodedBytes(qint64 bytes);
// Decoded stream data, stopping at `limit` bytes, or where `goOn` (asked as the filters make
// the bytes) first answers false; what was decoded before stays.
std::optional<QByteArray> pdfStreamData(QPDFObjectHandle stream, qsizetype limit, const std::function<bool()> &goOn = {});
// A stretch of a stream's decoded data: from `skip` bytes after its start, at most `take` bytes,
// appended to `out` (the data is decoded from its start again, and what comes before the
// stretch passed over). `more` when data follows the stretch; `readable` unless the data could
// not be decoded at all. Decoded bytes counted here are not charged to any budget.
struct PDFStreamStretch {
    qsizetype bytes = 0;
    bool more = false;
    bool readable = false;
};
PDFStreamStretch pdfStreamStretch(QPDFObjectHandle stream, qsizetype skip, qsizetype take, std::vector<char> &out,
                                  const std::function<bool()> &goOn = {});
// Bytes the stream's data takes in the file, before its filters are undone (those that could
// be read).
qint64 pdfStoredBytes(QPDFObjectHandle stream);
// Decoded stream data at a decode level, its first `limit` bytes at most (the filters stop
// there); nothing when a filter is beyond that level, or the data cannot be read or is damaged
// before the limit. With `hold`, the bytes are asked for as the filters make them, before they
// are kept: the data returned is held, and when it refuses some, the filters stop, what was held
// is given back (a negative count) and nothing is returned.
std::optional<QByteArray> pdfDecodedData(QPDFObjectHandle stream, qsizetype limit, qpdf_stream_decode_level_e level,
                                         const std::function<bool(qint64)> &hold = {});

}  // namespace quorl
