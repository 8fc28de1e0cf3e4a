#include "pdf_content.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <locale.h>

namespace quorl {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v' || c == '\0';
}

bool isDelimiter(char c)
{
    switch (c) {
    case ' ': case '\n': case '\r': case '\t': case '\f': case '\v': case '\0':
    case '/': case '(': case ')': case '{': case '}': case '<': case '>': case '[': case ']': case '%':
        return true;
    default:
        return false;
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A real as strtod reads it in the C locale: short ones (almost all of a page's) exactly by one
// division of two exact doubles, the others by strtod itself.
double realValue(const char *from, const char *to, QByteArray &scratch)
{
    const char *p = from;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    quint64 mantissa = 0;
    int significant = 0;
    int fraction = 0;
    bool afterPoint = false;
    for (; p < to; ++p) {
        if (*p == '.') {
            afterPoint = true;
            continue;
        }
        if (significant > 0 || *p != '0')
            ++significant;
        mantissa = mantissa * 10 + quint64(*p - '0');
        if (afterPoint)
            ++fraction;
        if (significant > 15)
            break;
    }
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (p == to && fraction <= 22) {
        const double v = double(mantissa) / powers[fraction];
        return negative ? -v : v;
    }
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    scratch = QByteArray(from, to - from);
    return strtod_l(scratch.constData(), nullptr, c);
}

}  // namespace

PDFContentReader::Token PDFContentReader::token()
{
    const Token t = nextToken();
    // Ended by the end of what was given: in content that goes on, the token may go on too.
    if (p_ >= end_)
        touchedEnd_ = true;
    return t;
}

PDFContentReader::Token PDFContentReader::nextToken()
{
    endInToken_ = false;
    if (stopped_)
        return Token::end;
    if (++tokens_ >= nextPace_ && go_) {
        nextPace_ = tokens_ + paceEvery_;
        if (!go_()) {
            stopped_ = true;
            return Token::end;
        }
    }
    for (;;) {
        if (p_ == end_)
            return Token::end;
        if (isSpace(*p_)) {
            ++p_;
        } else if (*p_ == '%') {
            while (p_ < end_ && *p_ != '\r' && *p_ != '\n')
                ++p_;
        } else {
            break;
        }
    }
    tokenStart_ = p_;
    const char c = *p_++;
    switch (c) {
    case '(':
        return literalString();
    case '<':
        if (p_ < end_ && *p_ == '<') {
            ++p_;
            return Token::dictOpen;
        }
        return hexString();
    case '>':
        if (p_ < end_ && *p_ == '>') {
            ++p_;
            return Token::dictClose;
        }
        endInToken_ = p_ == end_;
        return Token::bad;
    case ')':
        return Token::bad;
    case '[':
        return Token::arrayOpen;
    case ']':
        return Token::arrayClose;
    case '{':
        return Token::braceOpen;
    case '}':
        return Token::braceClose;
    case '/':
        return name();
    default:
        return numberOrWord();
    }
}

PDFContentReader::Token PDFContentReader::numberOrWord()
{
    // From a sign, a point or a digit on, a number as long as its characters make one; any other
    // character before the next delimiter makes the token a word.
    const char first = *tokenStart_;
    if (!isDigit(first) && first != '+' && first != '-' && first != '.')
        return word();
    bool point = first == '.';
    bool digits = isDigit(first);
    const char *p = p_;
    for (; p < end_ && !isDelimiter(*p); ++p) {
        if (isDigit(*p)) {
            digits = true;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            p_ = p;
            return word();
        }
    }
    if (!digits) {
        p_ = p;
        return word();
    }
    p_ = p;
    if (point) {
        real_ = realValue(tokenStart_, p, text_);
        return Token::real;
    }
    // As strtoll reads it; beyond 64 bits qpdf gave up on the stream.
    const char *q = tokenStart_;
    const bool negative = *q == '-';
    if (*q == '-' || *q == '+')
        ++q;
    quint64 magnitude = 0;
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    for (; q < p; ++q) {
        const quint64 digit = quint64(*q - '0');
        if (magnitude > (limit - digit) / 10)
            return Token::overflow;
        magnitude = magnitude * 10 + digit;
    }
    integer_ = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return Token::integer;
}

PDFContentReader::Token PDFContentReader::word()
{
    while (p_ < end_ && !isDelimiter(*p_))
        ++p_;
    const QByteArrayView text(tokenStart_, p_ - tokenStart_);
    if (text == "true" || text == "false") {
        integer_ = text == "true";
        return Token::boolean;
    }
    if (text == "null")
        return Token::null;
    text_ = text.toByteArray();
    return Token::word;
}

PDFContentReader::Token PDFContentReader::name()
{
    text_.clear();
    bool bad = false;
    while (p_ < end_ && !isDelimiter(*p_)) {
        const char c = *p_++;
        if (c != '#') {
            text_ += c;
            continue;
        }
        // A stray # stays in the name as a NUL followed by what came after it, as qpdf keeps it.
        const int high = p_ < end_ ? hexValue(*p_) : -1;
        if (high < 0) {
            text_ += '\0';
            continue;
        }
        const char first = *p_++;
        const int low = p_ < end_ ? hexValue(*p_) : -1;
        if (low < 0) {
            text_ += '\0';
            text_ += first;
            continue;
        }
        ++p_;
        const int code = high * 16 + low;
        if (code == 0) {
            text_ += "#00";
            bad = true;
        } else {
            text_ += char(code);
        }
    }
    return bad ? Token::bad : Token::name;
}

PDFContentReader::Token PDFContentReader::literalString()
{
    text_.clear();
    int depth = 1;
    while (p_ < end_) {
        const char c = *p_++;
        switch (c) {
        case '(':
            ++depth;
            text_ += c;
            break;
        case ')':
            if (--depth == 0)
                return Token::string;
            text_ += c;
            break;
        case '\r':
            text_ += '\n';
            if (p_ < end_ && *p_ == '\n')
                ++p_;
            break;
        case '\\': {
            if (p_ == end_)
                break;
            const char e = *p_++;
            switch (e) {
            case 'n': text_ += '\n'; break;
            case 'r': text_ += '\r'; break;
            case 't': text_ += '\t'; break;
            case 'b': text_ += '\b'; break;
            case 'f': text_ += '\f'; break;
            case '\n': break;
            case '\r':
                if (p_ < end_ && *p_ == '\n')
                    ++p_;
                break;
            default:
                if (e >= '0' && e <= '7') {
                    int code = e - '0';
                    for (int more = 0; more < 2 && p_ < end_ && *p_ >= '0' && *p_ <= '7'; ++more)
                        code = code * 8 + (*p_++ - '0');
                    // An octal escape cut short by the end is no string at all.
                    if (p_ == end_)
                        break;
                    text_ += char(code & 0xff);
                } else {
                    text_ += e;
                }
            }
            break;
        }
        default:
            text_ += c;
        }
    }
    endInToken_ = true;
    return Token::bad;
}

PDFContentReader::Token PDFContentReader::hexString()
{
    text_.clear();
    int high = -1;
    while (p_ < end_) {
        const char c = *p_++;
        if (const int v = hexValue(c); v >= 0) {
            if (high < 0) {
                high = v;
            } else {
                text_ += char(high * 16 + v);
                high = -1;
            }
        } else if (c == '>') {
            if (high >= 0)
                text_ += char(high * 16);
            return Token::string;
        } else if (!isSpace(c)) {
            return Token::bad;
        }
    }
    endInToken_ = true;
    return Token::bad;
}

PDFContentReader::Read PDFContentReader::next(PDFOperand &out)
{
    if (whole_)
        return read(out);
    // Read as if the content ended here; where that reached its end, read it again once more of
    // the content is there, as if none of it had been read.
    const char *const start = p_;
    const bool afterID = afterID_;
    const qint64 tokens = tokens_;
    const qsizetype itemsKept = itemsKept_;
    touchedEnd_ = false;
    const Read r = read(out);
    if (!touchedEnd_ || stopped_)
        return r;
    p_ = start;
    afterID_ = afterID;
    tokens_ = tokens;
    itemsKept_ = itemsKept;
    frames_.clear();
    return Read::more;
}

PDFContentReader::Read PDFContentReader::read(PDFOperand &out)
{
    out.kind = PDFOperand::Kind::null;
    out.bytes.clear();
    out.items.clear();
    if (afterID_) {
        afterID_ = false;
        if (!inlineImage(out)) {
            p_ = end_;
            return Read::end;
        }
        return Read::operand;
    }
    switch (token()) {
    case Token::end:
    case Token::overflow:
        return Read::end;
    case Token::bad:
    case Token::braceOpen:
    case Token::braceClose:
    case Token::arrayClose:
    case Token::dictClose:
    case Token::null:
        return Read::operand;
    case Token::boolean:
        out.kind = PDFOperand::Kind::boolean;
        out.boolean = integer_ != 0;
        return Read::operand;
    case Token::integer:
        out.kind = PDFOperand::Kind::integer;
        out.integer = integer_;
        return Read::operand;
    case Token::real:
        out.kind = PDFOperand::Kind::real;
        out.real = real_;
        return Read::operand;
    case Token::name:
        out.kind = PDFOperand::Kind::name;
        out.bytes = text_;
        return Read::operand;
    case Token::string:
        out.kind = PDFOperand::Kind::string;
        out.bytes = text_;
        return Read::operand;
    case Token::word:
        out.kind = PDFOperand::Kind::word;
        out.bytes = text_;
        // The operator is handed out first; the image data it opens is read at the next call.
        afterID_ = text_ == "ID";
        return Read::word;
    case Token::arrayOpen:
    case Token::dictOpen:
        return compound(out) == Parsed::value ? Read::operand : Read::end;
    }
    return Read::end;
}

PDFContentReader::Parsed PDFContentReader::compound(PDFOperand &out)
{
    // qpdf's rules: closers that close nothing, braces and bad tokens are null elements; six of
    // them with no four good tokens between make the whole operand a null; the end of the
    // content inside one loses it, unless the end is the sixth such token.
    frames_.clear();
    frames_.push_back(Frame{*tokenStart_ == '[', tokenStart_, {}});
    // Elements inside a dictionary are not kept: the dictionary is parsed again from its text.
    qsizetype inDictionary = frames_.back().array ? 0 : 1;
    int bad = 0;
    int good = 1;
    const auto giveUp = [&] {
        frames_.clear();
        out.kind = PDFOperand::Kind::null;
        return Parsed::value;
    };
    for (;;) {
        const Token t = token();
        PDFOperand element;
        bool isBad = false;
        bool add = true;
        switch (t) {
        case Token::end:
            return bad + 1 > 5 ? giveUp() : Parsed::end;
        case Token::overflow:
            return Parsed::end;
        case Token::bad:
        case Token::braceOpen:
        case Token::braceClose:
            isBad = true;
            break;
        case Token::arrayClose:
        case Token::dictClose:
            if (frames_.back().array != (t == Token::arrayClose)) {
                isBad = true;
                break;
            }
            if (++good > 3)
                good = bad = 0;
            {
                Frame done = std::move(frames_.back());
                frames_.pop_back();
                if (done.array) {
                    element.kind = PDFOperand::Kind::array;
                    element.items = std::move(done.items);
                } else {
                    --inDictionary;
                    element.kind = PDFOperand::Kind::dictionary;
                    if (inDictionary == 0)
                        element.bytes = QByteArray(done.start, p_ - done.start);
                }
            }
            if (frames_.empty()) {
                out = std::move(element);
                return Parsed::value;
            }
            if (inDictionary == 0 && itemsKept_ < maxKeptItems) {
                ++itemsKept_;
                frames_.back().items.push_back(std::move(element));
            }
            continue;
        case Token::arrayOpen:
        case Token::dictOpen:
            if (frames_.size() >= maxDepth)
                return giveUp();
            if (++good > 3)
                good = bad = 0;
            frames_.push_back(Frame{t == Token::arrayOpen, tokenStart_, {}});
            if (t == Token::dictOpen)
                ++inDictionary;
            continue;
        case Token::null:
            break;
        case Token::boolean:
            element.kind = PDFOperand::Kind::boolean;
            element.boolean = integer_ != 0;
            break;
        case Token::integer:
            element.kind = PDFOperand::Kind::integer;
            element.integer = integer_;
            break;
        case Token::real:
            element.kind = PDFOperand::Kind::real;
            element.real = real_;
            break;
        case Token::name:
        case Token::string:
        case Token::word:
            add = inDictionary == 0;
            element.kind = t == Token::name ? PDFOperand::Kind::name
                         : t == Token::string ? PDFOperand::Kind::string : PDFOperand::Kind::word;
            if (add)
                element.bytes = text_;
            break;
        }
        if (isBad) {
            ++bad;
            good = 0;
            if (bad > 5)
                return giveUp();
        } else if (++good > 3) {
            good = bad = 0;
        }
        if (add && inDictionary == 0 && itemsKept_ < maxKeptItems) {
            ++itemsKept_;
            frames_.back().items.push_back(std::move(element));
        }
    }
}

bool PDFContentReader::endsInlineImage(const char *at)
{
    // The tokens after a candidate "EI" must look like content: ten of them, or all up to the
    // end, with no bad token among them and no word that mixes letters with other characters or
    // holds control characters (image data read as tokens looks like that).
    const char *const kept = p_;
    bool fits = true;
    p_ = at;
    for (int i = 0; i < 10; ++i) {
        const Token t = token();
        if (t == Token::end || endInToken_)
            break;
        if (t == Token::bad) {
            fits = false;
            break;
        }
        if (t == Token::word) {
            bool alpha = false, other = false, control = false;
            for (const char c : std::as_const(text_)) {
                if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*')
                    alpha = true;
                else if (static_cast<signed char>(c) < 32 && !isSpace(c))
                    control = true;
                else
                    other = true;
            }
            if (control || (alpha && other)) {
                fits = false;
                break;
            }
        }
    }
    // A refused candidate's search goes on after the tokens it looked at.
    const char *const resume = p_;
    p_ = kept;
    if (!fits)
        tokenStart_ = resume;
    return fits;
}

bool PDFContentReader::inlineImage(PDFOperand &out)
{
    // The character after ID belongs to neither; the data runs up to an "EI" that ends in a
    // delimiter and is followed by what looks like content, else up to the last such "EI".
    if (p_ < end_)
        ++p_;
    else
        touchedEnd_ = true;
    const char *const data = p_;
    const char *found = nullptr;
    const char *from = data;
    bool ends = false;
    while (from < end_) {
        const void *hit = std::memchr(from, 'E', size_t(end_ - from));
        if (!hit)
            break;
        const char *q = static_cast<const char *>(hit);
        if (q + 2 >= end_)
            touchedEnd_ = true;
        if (q + 1 >= end_ || q[1] != 'I' || (q + 2 < end_ && !isDelimiter(q[2]))) {
            from = q + 1;
            continue;
        }
        found = q;
        if (endsInlineImage(q + 2)) {
            ends = true;
            break;
        }
        from = tokenStart_;
    }
    // Without an "EI" that ends it here, the image may end in what follows.
    if (!ends)
        touchedEnd_ = true;
    // No such "EI", or one right at the start: the image runs to the end and nothing follows.
    if (!found || found == data)
        return false;
    out.kind = PDFOperand::Kind::inlineImage;
    out.bytes = QByteArray(data, found - data);
    p_ = found;
    return true;
}

}  // namespace quorl
