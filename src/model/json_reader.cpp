/*
 * Reads JSON straight from a byte range by moving the cursor p_ towards end_, without building
 * Qt's tree. It takes a narrower language than Qt does: an unusual or malformed piece ends in
 * refuse(), which does not return, so the tree's way can judge it. A container is opened first,
 * then nextKey or nextElement is called in a loop, and the caller must consume exactly one value
 * after each true result. first_ and depth_ carry the state between those calls.
 */
#include "json_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace quorl {

namespace {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Code points a parser might treat in its own way are left to Qt's.
inline bool acceptedCodePoint(char32_t u)
{
    if (u >= 0xD800 && u <= 0xDFFF)
        return false;
    if (u >= 0xFDD0 && u <= 0xFDEF)
        return false;
    // The mask catches the last two code points of every plane: 0x1FFFF & 0xFFFE is 0xFFFE, so it
    // is turned down just like 0xFFFF.
    return (u & 0xFFFE) != 0xFFFE && u <= 0x10FFFF;
}

void append(QString &out, char32_t u)
{
    if (u < 0x10000) {
        out.append(QChar(char16_t(u)));
    } else {
        // U+1F600 leaves 0xF600 after the subtraction; its top bits give 0xD83D and its low ten
        // bits 0xDE00.
        const char16_t pair[2] = {char16_t(0xD800 + ((u - 0x10000) >> 10)), char16_t(0xDC00 + ((u - 0x10000) & 0x3FF))};
        out.append(QStringView(pair, 2));
    }
}

}  // namespace

void JsonReader::open(char bracket)
{
    if (peek() != bracket)
        refuse();
    ++p_;
    // another() lowers the depth again at the closing bracket. Since skip() calls itself for
    // nested containers, this limit also bounds its recursion.
    if (++depth_ > maxDepth)
        refuse();
    first_ = true;
}

bool JsonReader::another(char close)
{
    space();
    if (p_ == end_)
        refuse();
    if (*p_ == close) {
        ++p_;
        --depth_;
        // One flag serves all levels. The container just closed was itself a value of the outer
        // one, so in [[],1] the outer array now demands a comma before the 1.
        first_ = false;
        return false;
    }
    if (!first_) {
        if (*p_ != ',')
            refuse();
        // A bracket right after this comma is not taken as the end: true is returned, and the key
        // or value read next refuses it, so [1,] fails.
        ++p_;
    }
    first_ = false;
    return true;
}

bool JsonReader::nextKey(std::string_view &key)
{
    if (!another('}'))
        return false;
    // The key is a view into the input, not a copy, so it is good only while that buffer lives.
    // Keys with escapes or non-ASCII characters are refused.
    key = ascii();
    space();
    if (p_ == end_ || *p_ != ':')
        refuse();
    ++p_;
    return true;
}

bool JsonReader::nextElement()
{
    return another(']');
}

void JsonReader::literal(std::string_view word)
{
    // The length test comes first so that memcmp stays inside the buffer. What follows the word is
    // not looked at; inside a container, another() refuses anything but a comma or the closing
    // bracket.
    if (end_ - p_ < qsizetype(word.size()) || std::memcmp(p_, word.data(), word.size()) != 0)
        refuse();
    p_ += word.size();
}

JsonReader::Number JsonReader::numberValue()
{
    space();
    const char *start = p_;
    if (p_ < end_ && *p_ == '-')
        ++p_;
    if (p_ == end_)
        refuse();
    // A leading zero stands alone. For 01 the number ends after the 0, and the stray 1 is then
    // refused by another() within a container.
    if (*p_ == '0') {
        ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
        while (p_ < end_ && isDigit(*p_))
            ++p_;
    } else {
        refuse();
    }
    bool integral = true;
    if (p_ < end_ && *p_ == '.') {
        integral = false;
        ++p_;
        if (p_ == end_ || !isDigit(*p_))
            refuse();
        while (p_ < end_ && isDigit(*p_))
            ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        integral = false;
        ++p_;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
            ++p_;
        if (p_ == end_ || !isDigit(*p_))
            refuse();
        while (p_ < end_ && isDigit(*p_))
            ++p_;
    }
    // Only one of n.i and n.d is written, so callers must look at integral first. A fraction or
    // exponent selects the double even for a whole value such as 1e3.
    Number n;
    n.integral = integral;
    if (integral) {
        // An integer literal beyond 64 bits becomes a double in Qt's reading; left to it.
        const auto r = std::from_chars(start, p_, n.i);
        // Checking r.ptr makes sure the conversion used the very characters scanned above.
        // 9223372036854775808 is one too large and is refused here.
        if (r.ec != std::errc() || r.ptr != p_)
            refuse();
    } else {
        const auto r = std::from_chars(start, p_, n.d);
        if (r.ec != std::errc() || r.ptr != p_ || !std::isfinite(n.d))
            refuse();
    }
    return n;
}

qint64 JsonReader::integer()
{
    const Number n = numberValue();
    if (n.integral)
        return n.i;
    // Keeps to the same limits as decodeInteger: 1.5e1 is read as 15, while 1.5 is refused.
    if (n.d != std::trunc(n.d) || n.d >= 9223372036854775808.0 || n.d < -9223372036854775808.0)
        refuse();
    return qint64(n.d);
}

bool JsonReader::boolean()
{
    const char c = peek();
    if (c == 't') {
        literal("true");
        return true;
    }
    if (c == 'f') {
        literal("false");
        return false;
    }
    refuse();
}

std::string_view JsonReader::ascii()
{
    if (peek() != '"')
        refuse();
    const char *start = ++p_;
    while (p_ < end_) {
        const uchar c = uchar(*p_);
        if (c == '"')
            break;
        if (c == '\\' || c < 0x20 || c >= 0x80)
            refuse();
        ++p_;
    }
    if (p_ == end_)
        refuse();
    // The view leaves out the closing quote, and the same expression moves the cursor past it.
    return std::string_view(start, size_t(p_++ - start));
}

QString JsonReader::string()
{
    if (peek() != '"')
        refuse();
    const char *start = ++p_;
    while (p_ < end_) {
        const uchar c = uchar(*p_);
        if (c == '"') {
            QString out = QString::fromLatin1(start, p_ - start);
            ++p_;
            return out;
        }
        // Leaves the fast path. Escapes and multi-byte text are decoded by stringSlow, which
        // starts again from the plain prefix; a control character is refused there.
        if (c == '\\' || c < 0x20 || c >= 0x80)
            break;
        ++p_;
    }
    if (p_ == end_)
        refuse();
    QString out;
    stringSlow(out, start);
    return out;
}

// From `start` to the closing quote, with escapes and multi-byte characters; p_ is at the first
// byte that is neither plain ASCII nor the closing quote.
void JsonReader::stringSlow(QString &out, const char *start)
{
    out.reserve((p_ - start) + 16);
    out.append(QLatin1String(start, p_ - start));
    while (true) {
        if (p_ == end_)
            refuse();
        const uchar c = uchar(*p_);
        if (c == '"') {
            ++p_;
            return;
        }
        if (c < 0x20)
            refuse();
        if (c < 0x80 && c != '\\') {
            const char *run = p_;
            while (p_ < end_ && uchar(*p_) >= 0x20 && uchar(*p_) < 0x80 && *p_ != '"' && *p_ != '\\')
                ++p_;
            out.append(QLatin1String(run, p_ - run));
            continue;
        }
        if (c == '\\') {
            if (end_ - p_ < 2)
                refuse();
            const char e = p_[1];
            p_ += 2;
            switch (e) {
            case '"': out.append(QLatin1Char('"')); break;
            case '\\': out.append(QLatin1Char('\\')); break;
            case '/': out.append(QLatin1Char('/')); break;
            case 'b': out.append(QLatin1Char('\b')); break;
            case 'f': out.append(QLatin1Char('\f')); break;
            case 'n': out.append(QLatin1Char('\n')); break;
            case 'r': out.append(QLatin1Char('\r')); break;
            case 't': out.append(QLatin1Char('\t')); break;
            case 'u': {
                const auto hex4 = [&]() -> char32_t {
                    if (end_ - p_ < 4)
                        refuse();
                    char32_t v = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int h = hexDigit(p_[i]);
                        if (h < 0)
                            refuse();
                        v = v * 16 + char32_t(h);
                    }
                    p_ += 4;
                    return v;
                };
                char32_t u = hex4();
                if (u >= 0xD800 && u < 0xDC00) {
                    // Only a whole surrogate pair stands for a character.
                    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                        refuse();
                    p_ += 2;
                    const char32_t low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        refuse();
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                }
                if (!acceptedCodePoint(u))
                    refuse();
                append(out, u);
                break;
            }
            default: refuse();
            }
            continue;
        }
        // A multi-byte UTF-8 sequence, in its shortest form only.
        int length;
        char32_t u;
        // 0xC0 and 0xC1 could only begin overlong forms, bytes from 0x80 to 0xBF cannot begin a
        // character, and those above 0xF4 would pass U+10FFFF, so none of them has a branch.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            u = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            u = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            u = c & 0x07;
        } else {
            refuse();
        }
        if (end_ - p_ < length)
            refuse();
        for (int i = 1; i < length; ++i) {
            const uchar b = uchar(p_[i]);
            if ((b & 0xC0) != 0x80)
                refuse();
            // Each following byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            u = (u << 6) | (b & 0x3F);
        }
        // Refuses longer spellings of small code points, such as E0 80 80 for zero. Two-byte forms
        // need no such test, as a lead of 0xC2 already gives at least 0x80.
        if ((length == 3 && u < 0x800) || (length == 4 && u < 0x10000) || !acceptedCodePoint(u))
            refuse();
        p_ += length;
        append(out, u);
    }
}

// Consumes exactly one value of whatever kind, calling itself for the contents of containers, so
// the cursor ends where the next another() expects it.
void JsonReader::skip()
{
    switch (peek()) {
    case '{': {
        beginObject();
        std::string_view key;
        while (nextKey(key))
            skip();
        return;
    }
    case '[':
        beginArray();
        while (nextElement())
            skip();
        return;
    case '"': {
        // Checked as strictly as a string that is read.
        const char *start = p_ + 1;
        p_ = start;
        // A plain string is passed over without allocating; only one with escapes or multi-byte
        // characters is decoded, into a string that is thrown away.
        while (p_ < end_ && *p_ != '"' && *p_ != '\\' && uchar(*p_) >= 0x20 && uchar(*p_) < 0x80)
            ++p_;
        if (p_ < end_ && *p_ == '"') {
            ++p_;
            return;
        }
        QString ignored;
        stringSlow(ignored, start);
        return;
    }
    case 't':
        literal("true");
        return;
    case 'f':
        literal("false");
        return;
    case 'n':
        literal("null");
        return;
    default:
        // Whatever starts no other kind of value lands here, and numberValue refuses it unless it
        // is a number.
        numberValue();
        return;
    }
}

}  // namespace quorl
