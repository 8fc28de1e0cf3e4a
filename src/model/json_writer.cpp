#include "json_writer.h"

#include "memory_reuse.h"

#include <QJsonArray>
#include <QCborValue>
#include <QJsonObject>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace quorl {

namespace {

// From this capacity on a text's array is taken in huge pages.
constexpr qsizetype hugeBlock = 8 << 20;

// How an ASCII character looks inside a JSON string: itself, a two-character escape, or \u00XX.
struct Escapes {
    std::array<std::string_view, 128> once;    // inside a string
    std::array<std::string_view, 128> twice;   // inside a string that is itself inside a string
    std::array<bool, 128> plain;               // needs no escape at either level
    std::array<std::array<char, 12>, 32> controlTwice;
    std::array<std::array<char, 6>, 32> controlOnce;

    Escapes()
    {
        static constexpr char hex[] = "0123456789abcdef";
        for (int c = 0; c < 128; ++c) {
            plain[c] = c >= 0x20 && c != '"' && c != '\\';
            once[c] = twice[c] = std::string_view();
        }
        for (int c = 0; c < 32; ++c) {
            controlOnce[c] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            controlTwice[c] = {'\\', '\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            once[c] = std::string_view(controlOnce[c].data(), 6);
            twice[c] = std::string_view(controlTwice[c].data(), 7);
        }
        const auto set = [&](char c, std::string_view one, std::string_view two) {
            once[uchar(c)] = one;
            twice[uchar(c)] = two;
        };
        set('"', "\\\"", "\\\\\\\"");
        set('\\', "\\\\", "\\\\\\\\");
        set('\b', "\\b", "\\\\b");
        set('\f', "\\f", "\\\\f");
        set('\n', "\\n", "\\\\n");
        set('\r', "\\r", "\\\\r");
        set('\t', "\\t", "\\\\t");
    }
};

const Escapes &escapes()
{
    static const Escapes e;
    return e;
}

// A line break followed by the indentation of the deepest level written from one buffer; deeper
// levels take more spaces in further blocks.
constexpr qsizetype indentBlock = 1024;
struct Breaks {
    // Spare spaces at the end let a break be copied in whole blocks of 16 bytes.
    std::array<char, 2 + indentBlock + 16> once{};    // "\n" then spaces
    std::array<char, 2 + indentBlock + 16> twice{};   // "\\n" then spaces
    Breaks()
    {
        once.fill(' ');
        twice.fill(' ');
        once[1] = '\n';
        twice[0] = '\\';
        twice[1] = 'n';
    }
};

const Breaks &breaks()
{
    static const Breaks b;
    return b;
}

// The shortest digits of d and its decimal exponent when d is the double nearest to a whole
// number of thousandths (imported outlines are rounded so): those digits, at most 15 of them,
// are then the only ones of their length that read back as d, which is what the general search
// finds, in a fraction of its time.
bool thousandths(double d, char *digits, int &n, int &exponent)
{
    const double scaled = std::fabs(d) * 1000;
    if (!(scaled < 1e15))
        return false;
    const auto m = qint64(std::llround(scaled));
    if (m == 0 || double(m) / 1000 != std::fabs(d))
        return false;
    char text[16];
    const int length = int(std::to_chars(text, text + sizeof text, m).ptr - text);
    n = length;
    while (n > 1 && text[n - 1] == '0')
        --n;
    std::memcpy(digits, text, size_t(n));
    exponent = length - 1 - 3;
    return true;
}

// The text of a number as QJsonDocument writes a double; returns its length (at most 360).
int formatNumber(double d, char *text)
{
    if (!std::isfinite(d)) {
        std::memcpy(text, "null", 4);
        return 4;
    }
    // Whole numbers a double holds exactly are written as integers.
    if (d == std::trunc(d) && std::fabs(d) <= 9007199254740992.0)
        return int(std::to_chars(text, text + 24, qint64(d)).ptr - text);
    // The shortest digits that read back as d, then the shorter of the fixed and the exponent
    // form, fixed on a tie.
    char digits[24];
    int n = 0;
    int x = 0;
    const bool negative = std::signbit(d);
    if (!thousandths(d, digits, n, x)) {
        char buf[40];
        const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
        const char *p = buf + (negative ? 1 : 0);
        while (p < r.ptr && *p != 'e') {
            if (*p != '.')
                digits[n++] = *p;
            ++p;
        }
        std::from_chars(p + (p[1] == '+' ? 2 : 1), r.ptr, x);
    }
    const int scientificLength = n + (n > 1 ? 1 : 0) + 2 + (std::abs(x) >= 100 ? 3 : 2);
    const int fixedLength = x >= 0 ? std::max(n, x + 1) + (n > x + 1 ? 1 : 0) : 2 + (-x - 1) + n;
    int k = 0;
    if (negative)
        text[k++] = '-';
    if (fixedLength <= scientificLength) {
        if (x >= 0) {
            for (int i = 0; i < x + 1; ++i)
                text[k++] = i < n ? digits[i] : '0';
            if (n > x + 1) {
                text[k++] = '.';
                for (int i = x + 1; i < n; ++i)
                    text[k++] = digits[i];
            }
        } else {
            text[k++] = '0';
            text[k++] = '.';
            for (int i = 0; i < -x - 1; ++i)
                text[k++] = '0';
            for (int i = 0; i < n; ++i)
                text[k++] = digits[i];
        }
    } else {
        text[k++] = digits[0];
        if (n > 1) {
            text[k++] = '.';
            for (int i = 1; i < n; ++i)
                text[k++] = digits[i];
        }
        const int e = std::abs(x);
        text[k++] = 'e';
        text[k++] = x < 0 ? '-' : '+';
        if (e >= 100)
            text[k++] = char('0' + e / 100);
        text[k++] = char('0' + (e / 10) % 10);
        text[k++] = char('0' + e % 10);
    }
    return k;
}

}  // namespace

// ---- text ------------------------------------------------------------------------------------

JsonWriter::JsonWriter(QByteArray &out, Style style, bool quoted)
    : m_out(out), m_indented(style == Style::indented), m_quoted(quoted)
{
    m_levels.reserve(16);
}

JsonWriter::JsonWriter(QIODevice &sink, Style style)
    : m_sink(&sink), m_out(m_staged), m_indented(style == Style::indented), m_quoted(false)
{
    m_levels.reserve(16);
}

JsonWriter::~JsonWriter()
{
    flush();
}

// Hands a sink what is staged once there is a block of it, if that leaves `room` bytes.
bool JsonWriter::drain(qsizetype room)
{
    constexpr qsizetype block = 1 << 20;
    if (!m_sink || !m_cur || m_cur - m_out.constData() < block)
        return false;
    m_sink->write(m_out.constData(), m_cur - m_out.constData());
    m_cur = m_out.data();
    return m_end - m_cur >= room;
}

void JsonWriter::grow(qsizetype n)
{
    if (drain(n))
        return;
    const qsizetype used = m_cur ? m_cur - m_out.constData() : m_out.size();
    const qsizetype need = used + n;
    // Capacities in powers of two: the allocator then hands the next reply the blocks of the
    // last one instead of mapping fresh pages (a page fault each) for every reply.
    if (m_out.capacity() < need) {
        qsizetype capacity = 8192;
        while (capacity < need || capacity < 2 * m_out.capacity())
            capacity *= 2;
        if (capacity >= hugeBlock) {
            // Blocks this large are mapped afresh for each text: in huge pages, filling one costs a
            // fault per 2 MiB rather than per 4 KiB, which on a virtual machine is most of the
            // work of a whole document's view. The text so far is copied into it.
            QByteArray larger;
            larger.reserve(capacity);
            MemoryReuse::adviseHugePages(larger.data(), size_t(capacity));
            larger.append(QByteArrayView(m_out.constData(), used));
            m_out.swap(larger);
        } else {
            m_out.reserve(capacity);
        }
    }
    // The array is lengthened a block at a time, not to its whole capacity: a reallocation
    // copies the array's length, and bytes never written would cost page faults for nothing.
    m_out.resize(std::min(m_out.capacity(), std::max(need, used + 65536)));
    m_cur = m_out.data() + used;
    m_end = m_out.data() + m_out.size();
}

void JsonWriter::flush()
{
    if (!m_cur)
        return;
    m_out.resize(m_cur - m_out.constData());
    m_cur = m_end = nullptr;
    if (m_sink && !m_out.isEmpty()) {
        m_sink->write(m_out);
        m_out.resize(0);
    }
}

namespace {

// The most bytes one code unit can become: a control character escaped twice, \\u00XX.
constexpr qsizetype widest = 7;

}  // namespace

void JsonWriter::escaped(QStringView s)
{
    static constexpr char hex[] = "0123456789abcdef";
    const Escapes &e = escapes();
    const auto &table = m_quoted ? e.twice : e.once;
    const char16_t *p = s.utf16();
    const char16_t *const end = p + s.size();
    while (p < end) {
        // Room for the worst a block can become, then no further checks inside it. A surrogate
        // pair read across the block's end takes 4 bytes for 2 units, within the room.
        const char16_t *const stop = p + std::min<qsizetype>(end - p, 512);
        reserve(widest * (stop - p));
        char *d = m_cur;
        while (p < stop) {
            const char16_t c = *p++;
            if (c < 0x80) {
                if (e.plain[c]) {
                    *d++ = char(c);
                    continue;
                }
                const std::string_view text = table[c];
                std::memcpy(d, text.data(), text.size());
                d += text.size();
            } else if (c < 0x800) {
                d[0] = char(0xC0 | (c >> 6));
                d[1] = char(0x80 | (c & 0x3F));
                d += 2;
            } else if (c >= 0xD800 && c < 0xE000) {
                if (c < 0xDC00 && p < end && *p >= 0xDC00 && *p < 0xE000) {
                    const char32_t u = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
                    d[0] = char(0xF0 | (u >> 18));
                    d[1] = char(0x80 | ((u >> 12) & 0x3F));
                    d[2] = char(0x80 | ((u >> 6) & 0x3F));
                    d[3] = char(0x80 | (u & 0x3F));
                    d += 4;
                } else {
                    // A lone surrogate has no UTF-8 form: QJsonDocument writes its escape.
                    if (m_quoted)
                        *d++ = '\\';
                    const char text[] = {'\\', 'u', hex[(c >> 12) & 15], hex[(c >> 8) & 15], hex[(c >> 4) & 15], hex[c & 15]};
                    std::memcpy(d, text, 6);
                    d += 6;
                }
            } else {
                d[0] = char(0xE0 | (c >> 12));
                d[1] = char(0x80 | ((c >> 6) & 0x3F));
                d[2] = char(0x80 | (c & 0x3F));
                d += 3;
            }
        }
        m_cur = d;
    }
}

void JsonWriter::escaped(std::string_view latin1)
{
    const Escapes &e = escapes();
    const auto &table = m_quoted ? e.twice : e.once;
    const char *p = latin1.data();
    const char *const end = p + latin1.size();
    while (p < end) {
        const char *const stop = p + std::min<qsizetype>(end - p, 512);
        reserve(widest * (stop - p));
        char *d = m_cur;
        for (; p < stop; ++p) {
            const uchar c = uchar(*p);
            if (c >= 0x80) {
                d[0] = char(0xC0 | (c >> 6));
                d[1] = char(0x80 | (c & 0x3F));
                d += 2;
            } else if (e.plain[c]) {
                *d++ = char(c);
            } else {
                const std::string_view text = table[c];
                std::memcpy(d, text.data(), text.size());
                d += text.size();
            }
        }
        m_cur = d;
    }
}

void JsonWriter::newline(int depth)
{
    if (!m_indented)
        return;
    const Breaks &b = breaks();
    const char *text = m_quoted ? b.twice.data() : b.once.data() + 1;
    const qsizetype length = (m_quoted ? 2 : 1) + 4 * qsizetype(depth);
    if (length <= indentBlock) {
        // Whole blocks of 16, the last one partly written over by what follows.
        reserve(length + 16);
        for (qsizetype i = 0; i < length; i += 16)
            std::memcpy(m_cur + i, text + i, 16);
        m_cur += length;
        return;
    }
    put(text, (m_quoted ? 2 : 1) + indentBlock);
    for (qsizetype indent = length - (m_quoted ? 2 : 1) - indentBlock; indent > 0; indent -= indentBlock)
        put(b.once.data() + 2, std::min(indent, indentBlock));
}

void JsonWriter::beforeValue()
{
    if (m_levels.empty())
        return;
    Level &l = m_levels.back();
    if (l.object) {
        if (!l.keyed)
            throw std::logic_error("JSON object member without a key");
        l.keyed = false;
        return;
    }
    if (!l.empty)
        put(',');
    l.empty = false;
    newline(int(m_levels.size()));
}

// The top-level value is complete: the caller may read the text now.
void JsonWriter::afterValue()
{
    if (m_levels.empty())
        flush();
}

void JsonWriter::beforeKey(std::string_view utf8)
{
    if (m_levels.empty() || !m_levels.back().object || m_levels.back().keyed)
        throw std::logic_error("JSON key outside an object");
    Level &l = m_levels.back();
    if (!l.empty && !(l.lastKey() < utf8))
        throw std::logic_error("JSON keys out of order at \"" + std::string(utf8) + '"');
    l.setLastKey(utf8);
    if (!l.empty)
        put(',');
    l.empty = false;
    l.keyed = true;
    newline(int(m_levels.size()));
}

JsonWriter &JsonWriter::key(std::string_view k)
{
    beforeKey(k);
    // Keys are mostly short plain names: those go out in one copy.
    const Escapes &e = escapes();
    bool plain = k.size() <= 256;
    for (const char c : k)
        plain = plain && uchar(c) < 0x80 && e.plain[uchar(c)];
    if (plain) {
        const qsizetype n = qsizetype(k.size());
        char *d = take(n + (m_quoted ? 4 : 2) + (m_indented ? 2 : 1));
        if (m_quoted)
            *d++ = '\\';
        *d++ = '"';
        std::memcpy(d, k.data(), size_t(n));
        d += n;
        if (m_quoted)
            *d++ = '\\';
        *d++ = '"';
        *d++ = ':';
        if (m_indented)
            *d++ = ' ';
        return *this;
    }
    quote();
    escaped(k);
    quote();
    put(m_indented ? std::string_view(": ") : std::string_view(":"));
    return *this;
}

JsonWriter &JsonWriter::key(QStringView k)
{
    beforeKey(k.toUtf8().toStdString());
    quote();
    escaped(k);
    quote();
    put(m_indented ? std::string_view(": ") : std::string_view(":"));
    return *this;
}

void JsonWriter::open(char bracket, bool object)
{
    beforeValue();
    put(bracket);
    Level &l = m_levels.emplace_back();
    l.object = object;
}

void JsonWriter::close(char bracket, bool object)
{
    if (m_levels.empty() || m_levels.back().object != object || m_levels.back().keyed)
        throw std::logic_error("JSON container closed out of turn");
    m_levels.pop_back();
    // Indented, QJsonDocument breaks the line after an opening bracket even when nothing follows.
    newline(int(m_levels.size()));
    put(bracket);
    afterValue();
}

void JsonWriter::beginObject() { open('{', true); }
void JsonWriter::endObject() { close('}', true); }
void JsonWriter::beginArray() { open('[', false); }
void JsonWriter::endArray() { close(']', false); }

void JsonWriter::null()
{
    beforeValue();
    put("null");
    afterValue();
}

void JsonWriter::boolean(bool b)
{
    beforeValue();
    put(b ? std::string_view("true") : std::string_view("false"));
    afterValue();
}

void JsonWriter::number(double d)
{
    beforeValue();
    // Formatted in place: a copy of each of a large document's millions of numbers costs more
    // than its digits.
    reserve(360);
    m_cur += formatNumber(d, m_cur);
    afterValue();
}

void JsonWriter::integer(qint64 i)
{
    beforeValue();
    reserve(20);
    m_cur = std::to_chars(m_cur, m_cur + 20, i).ptr;
    afterValue();
}

void JsonWriter::string(QStringView s)
{
    beforeValue();
    quote();
    escaped(s);
    quote();
    afterValue();
}

void JsonWriter::string(std::string_view ascii)
{
    beforeValue();
    quote();
    escaped(ascii);
    quote();
    afterValue();
}

void JsonWriter::value(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: null(); break;
    case QJsonValue::Bool: boolean(v.toBool()); break;
    case QJsonValue::Double:
        // Qt keeps integers apart from doubles and prints them in full.
        if (const QCborValue c = QCborValue::fromJsonValue(v); c.isInteger())
            integer(c.toInteger());
        else
            number(v.toDouble());
        break;
    case QJsonValue::String: string(v.toString()); break;
    case QJsonValue::Array: {
        beginArray();
        for (const QJsonValue &e : v.toArray())
            value(e);
        endArray();
        break;
    }
    case QJsonValue::Object: {
        beginObject();
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            key(it.key());
            value(it.value());
        }
        endObject();
        break;
    }
    }
}

void JsonWriter::jsonText(const std::function<void(JsonOut &)> &write)
{
    if (m_quoted)
        throw std::logic_error("JSON text inside quoted JSON text");
    beforeValue();
    // The text is appended to the same array: what is staged here goes first.
    flush();
    appendJsonText(m_out, write);
    afterValue();
}

void JsonWriter::appendJsonText(QByteArray &out, const std::function<void(JsonOut &)> &write)
{
    out.append('"');
    {
        JsonWriter inner(out, Style::indented, true);
        write(inner);
    }
    out.append('"');
}

void JsonWriter::keepTextsForLater()
{
    if (m_quoted || m_indented || m_sink)
        throw std::logic_error("JSON texts kept for later outside compact text");
    m_keepsLater = true;
}

void JsonWriter::laterJsonText(std::function<void(JsonOut &)> write)
{
    if (!m_keepsLater) {
        jsonText(write);
        return;
    }
    beforeValue();
    flush();
    m_later.push_back(LaterText{m_out.size(), std::move(write)});
    afterValue();
}

void JsonWriter::finish()
{
    if (m_indented)
        put(m_quoted ? std::string_view("\\n") : std::string_view("\n"));
    flush();
}

// ---- the tree --------------------------------------------------------------------------------

void JsonTree::beginObject()
{
    m_frames.push_back(Frame{true, {}, {}, {}});
}

void JsonTree::beginArray()
{
    m_frames.push_back(Frame{false, {}, {}, {}});
}

void JsonTree::endObject()
{
    if (m_frames.empty() || !m_frames.back().object)
        throw std::logic_error("JSON object closed out of turn");
    QJsonObject done = std::move(m_frames.back().members);
    m_frames.pop_back();
    value(done);
}

void JsonTree::endArray()
{
    if (m_frames.empty() || m_frames.back().object)
        throw std::logic_error("JSON array closed out of turn");
    QJsonArray done = std::move(m_frames.back().elements);
    m_frames.pop_back();
    value(done);
}

JsonTree &JsonTree::key(std::string_view k)
{
    const QString text = QString::fromLatin1(k.data(), qsizetype(k.size()));
    return key(QStringView(text));
}

JsonTree &JsonTree::key(QStringView k)
{
    if (m_frames.empty() || !m_frames.back().object)
        throw std::logic_error("JSON key outside an object");
    m_frames.back().key = k.toString();
    return *this;
}

void JsonTree::number(double d)
{
    value(std::isfinite(d) ? QJsonValue(d) : QJsonValue(QJsonValue::Null));
}

void JsonTree::string(std::string_view ascii)
{
    value(QJsonValue(QString::fromLatin1(ascii.data(), qsizetype(ascii.size()))));
}

void JsonTree::value(const QJsonValue &v)
{
    if (m_frames.empty()) {
        m_result = v;
        return;
    }
    Frame &f = m_frames.back();
    if (f.object)
        f.members.insert(f.key, v);
    else
        f.elements.append(v);
}

void JsonTree::jsonText(const std::function<void(JsonOut &)> &write)
{
    QByteArray text;
    JsonWriter inner(text, JsonWriter::Style::indented);
    write(inner);
    string(QString::fromUtf8(text));
}

}  // namespace quorl
