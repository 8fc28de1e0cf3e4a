#pragma once

// The tokens of a content stream, read straight from its decoded bytes: operands as plain values
// and operators as words, with the recovery rules of qpdf's content parser (which read them
// before), so that a page is interpreted as it was, damaged or not. A dictionary operand keeps
// its text rather than a value: the one operator that reads one has qpdf parse it then.
//
// Hostile input stays bounded: arrays keep a bounded number of elements between two operators,
// nesting stops where qpdf's did, and every byte is read a bounded number of times. Every token
// is counted, those inside an operand among them, and a reader that is paced stops where its
// pace says so, however long the operand it is in.

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace quorl {

struct PDFOperand {
    enum class Kind : unsigned char { null, boolean, integer, real, name, string, array, dictionary, word, inlineImage };
    Kind kind = Kind::null;
    bool boolean = false;
    qint64 integer = 0;
    double real = 0;  // as the text reads; infinite when it overflows
    // A name's bytes (without the slash, escapes undone), a string's, a word's or an inline
    // image's data; a dictionary's own text, "<<" to ">>".
    QByteArray bytes;
    std::vector<PDFOperand> items;  // an array's elements

    // An integer, or a real that is finite.
    std::optional<double> number() const
    {
        if (kind == Kind::integer)
            return double(integer);
        if (kind == Kind::real && std::isfinite(real))
            return real;
        return std::nullopt;
    }
};

// Content that comes a stretch at a time.
class PDFContentSource {
public:
    virtual ~PDFContentSource() = default;
    // Appends at least one byte more of the content to `out`, about `bytes` (what the source
    // makes at once may be more), and answers whether more may follow; false once the content
    // has ended, with or without a last stretch appended.
    virtual bool read(std::vector<char> &out, qsizetype bytes) = 0;
};

class PDFContentReader {
public:
    // `content` must outlive the reader. Unless it is `whole`, more content follows it: see
    // refill().
    explicit PDFContentReader(QByteArrayView content, bool whole = true)
        : begin_(content.data()), p_(content.data()), end_(content.data() + content.size()), whole_(whole)
    {
    }

    enum class Read { operand, word, end, more };
    // The next operand, or the next operator (its word in `out.bytes`). The end comes at the end
    // of the content, and at an integer beyond 64 bits, where qpdf stopped. Where the content
    // given is not whole, a token that reaches its end may go on in what follows: the reader
    // then reads nothing (`more`) and waits to be refilled.
    Read next(PDFOperand &out);
    // The bytes read so far from the content given last.
    qsizetype offset() const { return p_ - begin_; }
    // Goes on over `content`: what was not read of the last content (from offset()) and what
    // follows it. The counts and the pace go on as they were.
    void refill(QByteArrayView content, bool whole)
    {
        begin_ = p_ = content.data();
        end_ = content.data() + content.size();
        whole_ = whole;
    }

    // Arrays keep at most this many elements among all the operands read between two operators;
    // past that, an array keeps its first elements only.
    static constexpr qsizetype maxKeptItems = 1 << 20;
    void operatorRan() { itemsKept_ = 0; }
    // Arrays and dictionaries opened inside this many others make the whole operand a null.
    static constexpr size_t maxDepth = 500;

    // Tokens read so far: operands, the elements inside them, operators, and those read ahead to
    // find where an inline image ends.
    qint64 tokensRead() const { return tokens_; }
    // Asks `go` after every `every` tokens whether to read on; once it answers false, the
    // content ends there, as at its end.
    void pace(qint64 every, std::function<bool()> go)
    {
        paceEvery_ = std::max<qint64>(every, 1);
        nextPace_ = tokens_ + paceEvery_;
        go_ = std::move(go);
    }
    bool stopped() const { return stopped_; }

private:
    enum class Token { end, bad, arrayOpen, arrayClose, dictOpen, dictClose, braceOpen, braceClose,
                       boolean, null, integer, real, name, string, word, overflow };
    Read read(PDFOperand &out);
    Token token();
    Token nextToken();
    Token numberOrWord();
    Token name();
    Token literalString();
    Token hexString();
    Token word();
    bool inlineImage(PDFOperand &out);
    bool endsInlineImage(const char *at);
    enum class Parsed { value, end };
    Parsed compound(PDFOperand &out);

    struct Frame {
        bool array = true;
        const char *start = nullptr;
        std::vector<PDFOperand> items;
    };

    const char *begin_;
    const char *p_;
    const char *end_;
    bool whole_ = true;
    bool touchedEnd_ = false;  // a token read since next() began reached the end of the content
    const char *tokenStart_ = nullptr;
    bool endInToken_ = false;  // the last token was cut short by the end of the content
    QByteArray text_;          // the last string, name or word read
    qint64 integer_ = 0;
    double real_ = 0;
    bool afterID_ = false;
    qsizetype itemsKept_ = 0;
    std::vector<Frame> frames_;
    qint64 tokens_ = 0;
    qint64 paceEvery_ = 0;
    qint64 nextPace_ = 0;
    std::function<bool()> go_;
    bool stopped_ = false;
};

}  // namespace quorl
