#pragma once

// PDF functions: sampled (0), exponential (2), stitching (3), calculator (4) and arrays of
// one-output functions. Built from file objects, evaluated by the PDF rules except that sampled
// functions interpolate along their first input only and only calculator functions clamp
// their outputs.

#include "pdf_calculator.h"
#include "pdf_objects.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <optional>
#include <vector>

namespace quorl {

class PDFFunction {
public:
    enum class Kind { sampled, exponential, stitching, postscript, each };

    // Functions nest (stitching, arrays) at most this deep; a function that refers to itself
    // ends there.
    static constexpr int maxDepth = 8;
    // One construction builds at most this many functions in all.
    static constexpr int maxParts = 1024;
    // Sample tables and programs beyond this are not read, and one construction reads at most
    // this much in all, however many parts share one large stream.
    static constexpr qsizetype maxSampleBytes = 64 * 1024 * 1024;

    // A function dictionary or stream, or an array of them; nothing when unusable.
    static std::optional<PDFFunction> make(QPDFObjectHandle object);
    static std::optional<PDFFunction> make(const PDFDict &dict, const std::optional<PDFStream> &stream);

    QList<double> eval(const QList<double> &inputs) const;

    Kind kind() const { return kind_; }

private:
    struct Allowance {
        int parts = 0;
        qsizetype bytesLeft = maxSampleBytes;
    };
    static std::optional<PDFFunction> build(QPDFObjectHandle object, int depth, Allowance &allowance);
    static std::optional<PDFFunction> build(const PDFDict &dict, const std::optional<PDFStream> &stream, int depth,
                                            Allowance &allowance);
    QList<double> sample(const QList<double> &inputs) const;

    Kind kind_ = Kind::exponential;
    QList<double> domain;
    // sampled
    QList<qint64> size;
    int bits = 8;
    int outputs = 0;
    QList<double> encode;
    QList<double> decode;
    QByteArray samples;
    // exponential
    QList<double> c0, c1;
    double n = 1;
    // stitching and arrays
    std::shared_ptr<const std::vector<PDFFunction>> functions;
    QList<double> bounds;
    // calculator
    std::shared_ptr<const std::vector<PSItem>> program;
    QList<double> range;
};

}  // namespace quorl
