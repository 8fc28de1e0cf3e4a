// ToUnicode maps, glyph names and the two single-byte text encodings of simple fonts.

#include "pdf_font.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <vector>

namespace quorl {

namespace {

// ---- ToUnicode ---------------------------------------------------------------------------------

bool isDelimiter(QChar c) { return c.isSpace() || c == u'<' || c == u'[' || c == u']'; }

// Splits the map text into hexadecimal strings ("<" and their digits, whitespace dropped),
// brackets and words. Items are views into `text` or into `digits`, which is reserved up front
// so that the views stay valid.
std::vector<QStringView> mapItems(const QString &text, QString &digits)
{
    std::vector<QStringView> items;
    // The copied digits can't outgrow the text, since each string drops its closing ">", so this
    // one reservation suffices. A reallocation would leave the views already in `items` dangling.
    digits.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'<') {
            const qsizetype close = text.indexOf(u'>', i + 1);
            // A string that is never closed ends the split; the items found before it are kept.
            if (close < 0)
                break;
            const qsizetype start = digits.size();
            digits.append(u'<');
            for (qsizetype k = i + 1; k < close; ++k)
                if (!text[k].isSpace())
                    digits.append(text[k]);
            // The item keeps its "<" as the mark of a string, so "<00 41>" becomes "<0041";
            // readers cut the mark off with mid(1).
            items.emplace_back(digits.constData() + start, digits.size() - start);
            i = close + 1;
        } else if (c == u'[' || c == u']') {
            items.emplace_back(text.constData() + i, 1);
            ++i;
        } else if (c.isSpace()) {
            ++i;
        } else {
            const qsizetype start = i;
            // The character at `i` is no delimiter here, so at least one is taken and the outer
            // loop always advances.
            while (i < n && !isDelimiter(text[i]))
                ++i;
            items.emplace_back(text.constData() + start, i - start);
        }
    }
    return items;
}

// The value of a digit in either case, or -1 for any other character.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// An unsigned 32-bit hexadecimal number; 0 when empty, malformed or too large.
quint32 hexValue(QStringView s)
{
    quint64 v = 0;
    for (QChar c : s) {
        const int d = hexDigit(c);
        if (d < 0)
            return 0;
        v = v * 16 + quint64(d);
        // Tested after each digit, so `v` is below 2^32 before the next multiplication and can't
        // overflow 64 bits. Leading zeros do no harm.
        if (v > 0xFFFFFFFFull)
            return 0;
    }
    return quint32(v);
}

// UTF-16 units from groups of four hexadecimal digits; a short trailing group is ignored and
// a malformed group reads as 0. At most `maxMappedText` units, so that one entry cannot make
// every shown code expand into a book.
QList<char16_t> utf16Units(QStringView s)
{
    QList<char16_t> units;
    // "00410042" gives two units, 0x0041 and 0x0042, while "004100" gives only the first.
    for (qsizetype i = 0; i + 4 <= s.size() && units.size() < PDFFont::maxMappedText; i += 4) {
        quint32 v = 0;
        bool ok = true;
        for (qsizetype k = 0; k < 4; ++k) {
            const int d = hexDigit(s[i + k]);
            if (d < 0) {
                ok = false;
                break;
            }
            v = v * 16 + quint32(d);
        }
        units.append(ok ? char16_t(v) : char16_t(0));
    }
    return units;
}

// Decodes UTF-16 units, each unpaired surrogate becoming U+FFFD.
QString fromUnits(const QList<char16_t> &units)
{
    QString out;
    out.reserve(units.size());
    for (qsizetype i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        // A valid pair is copied as its two units and the low half is skipped, or the next turn
        // would see it as unpaired.
        if (QChar::isHighSurrogate(u) && i + 1 < units.size() && QChar::isLowSurrogate(units[i + 1])) {
            out.append(QChar(u));
            out.append(QChar(units[i + 1]));
            ++i;
        } else if (QChar::isSurrogate(u)) {
            out.append(QChar(QChar::ReplacementCharacter));
        } else {
            out.append(QChar(u));
        }
    }
    return out;
}

QString unicodeText(QStringView s) { return fromUnits(utf16Units(s)); }

// Tests for "<", the mark `mapItems` leaves on hexadecimal strings, and not for the square bracket
// of a list.
bool startsWithBracket(QStringView s) { return !s.isEmpty() && s[0] == u'<'; }

// ---- glyph names -------------------------------------------------------------------------------

const QHash<QString, QString> &namedGlyphs()
{
    // Built on first use and shared by later calls.
    static const QHash<QString, QString> table = [] {
        static constexpr std::pair<const char *, char16_t> single[] = {
            {"space", u' '},          {"exclam", u'!'},         {"quotedbl", u'"'},
            {"numbersign", u'#'},     {"dollar", u'$'},         {"percent", u'%'},
            {"ampersand", u'&'},      {"quotesingle", u'\''},   {"quoteright", u'\u2019'},
            {"quoteleft", u'\u2018'}, {"parenleft", u'('},      {"parenright", u')'},
            {"asterisk", u'*'},       {"plus", u'+'},           {"comma", u','},
            {"hyphen", u'-'},         {"period", u'.'},         {"slash", u'/'},
            {"zero", u'0'},           {"one", u'1'},            {"two", u'2'},
            {"three", u'3'},          {"four", u'4'},           {"five", u'5'},
            {"six", u'6'},            {"seven", u'7'},          {"eight", u'8'},
            {"nine", u'9'},           {"colon", u':'},          {"semicolon", u';'},
            {"less", u'<'},           {"equal", u'='},          {"greater", u'>'},
            {"question", u'?'},       {"at", u'@'},             {"bracketleft", u'['},
            {"backslash", u'\\'},     {"bracketright", u']'},   {"underscore", u'_'},
            {"braceleft", u'{'},      {"bar", u'|'},            {"braceright", u'}'},
            {"quotedblleft", u'\u201C'}, {"quotedblright", u'\u201D'}, {"endash", u'\u2013'},
            {"emdash", u'\u2014'},    {"bullet", u'\u2022'},    {"ellipsis", u'\u2026'},
            {"copyright", u'\u00A9'}, {"registered", u'\u00AE'}, {"degree", u'\u00B0'},
            {"section", u'\u00A7'},   {"paragraph", u'\u00B6'},
        };
        QHash<QString, QString> t;
        for (const auto &[name, c] : single)
            t.insert(QString::fromLatin1(name), QString(QChar(c)));
        // Ligatures come in as their letters, so that the text stays searchable and editable.
        t.insert(QStringLiteral("fi"), QStringLiteral("fi"));
        t.insert(QStringLiteral("fl"), QStringLiteral("fl"));
        return t;
    }();
    return table;
}

// ---- single-byte encodings -----------------------------------------------------------------------

// 0x80…0x9F of Windows-1252; 0 where the code page defines nothing.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// 0x80…0xFF of Mac OS Roman (with the euro sign at 0xDB, as the encoding has had since 1998).
constexpr std::array<char16_t, 128> kMacRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

}  // namespace

// Walks the items with a mode set by the begin and end words, so strings outside a section are
// passed over. If a code is assigned twice, the later text replaces the earlier one.
QHash<quint32, QString> PDFFont::parseToUnicode(const QByteArray &bytes, qsizetype *pageBudget)
{
    QHash<quint32, QString> map;
    const QString text = QString::fromUtf8(bytes);
    QString digits;
    const std::vector<QStringView> items = mapItems(text, digits);
    const size_t n = items.size();
    // Every assignment counts, overwrites included: a map of many huge ranges stays cheap.
    qsizetype budget = pageBudget ? std::min(*pageBudget, maxMapEntries) : maxMapEntries;
    // Remembered so that the amount spent can be taken from the page's budget at the end.
    const qsizetype start = budget;
    // Returns false without storing anything once the budget is spent, which lets the loops over
    // ranges stop early.
    auto put = [&](quint32 code, const QString &value) {
        if (budget <= 0)
            return false;
        --budget;
        map.insert(code, value);
        return true;
    };

    enum class Mode { none, bfchar, bfrange };
    Mode mode = Mode::none;
    size_t i = 0;
    while (i < n && budget > 0) {
        const QStringView item = items[i];
        if (item == u"beginbfchar" || item == u"beginbfrange") {
            mode = item == u"beginbfchar" ? Mode::bfchar : Mode::bfrange;
            ++i;
        } else if (item == u"endbfchar" || item == u"endbfrange") {
            mode = Mode::none;
            ++i;
        } else if (mode == Mode::bfchar && startsWithBracket(item) && i + 1 < n && startsWithBracket(items[i + 1])) {
            // The result needs no check, because the outer loop tests the budget before the next
            // item.
            put(hexValue(item.mid(1)), unicodeText(items[i + 1].mid(1)));
            i += 2;
        } else if (mode == Mode::bfrange && startsWithBracket(item) && i + 2 < n && startsWithBracket(items[i + 1])) {
            const quint32 lo = hexValue(item.mid(1));
            const quint32 hi = hexValue(items[i + 1].mid(1));
            // A range must not run backwards and covers at most 65536 codes, as <0000> to <FFFF>
            // does. This bounds the loop below.
            if (!(lo <= hi && hi - lo <= 65535)) {
                i += 3;
                continue;
            }
            // The list form gives each code its own text, counting up from `lo`: <05> <06> [<0041>
            // <0042>] maps 5 to "A" and 6 to "B".
            if (items[i + 2] == u"[") {
                size_t k = i + 3;
                // Held in 64 bits so that counting past 0xFFFFFFFF doesn't wrap round to code 0.
                quint64 code = lo;
                for (; k < n && items[k] != u"]"; ++k) {
                    // Destinations past the top of the code space are dropped.
                    if (code <= 0xFFFFFFFFull && !put(quint32(code), unicodeText(items[k].mid(1))))
                        break;
                    ++code;
                }
                // After an early stop the rest of the list is skipped, so its strings aren't read
                // as new ranges. For an unclosed list `i` ends up past `n`, which ends the outer
                // loop.
                while (k < n && items[k] != u"]")
                    ++k;
                i = k + 1;
            } else {
                // The single-string form gives the start text, and its last unit goes up by one
                // per code: <20> <22> <0041> maps 0x20, 0x21 and 0x22 to "A", "B" and "C".
                QList<char16_t> units = utf16Units(items[i + 2].mid(1));
                // The counter is wider than the codes: in 32 bits it could never pass a `hi` of
                // 0xFFFFFFFF.
                for (quint64 code = lo; code <= hi; ++code) {
                    if (!put(quint32(code), fromUnits(units)))
                        break;
                    if (!units.isEmpty())
                        units.last() = char16_t(units.last() + 1);  // wraps from 0xFFFF to 0
                }
                i += 3;
            }
        } else {
            ++i;
        }
    }
    // Charges the page with what this map used, so its maps share one allowance: of 100 left, 30
    // assignments leave 70.
    if (pageBudget)
        *pageBudget -= start - budget;
    return map;
}

// Tries the name as a single character, then the table, then the "uni" form, and returns nothing
// if none fits.
std::optional<QString> PDFFont::unicode(const QString &glyphName)
{
    QString base = glyphName;
    // Only the part before the first dot counts, so "A.alt" reads as "A". Empty parts are skipped:
    // ".notdef" becomes "notdef", and a lone "." has no parts and stays itself.
    const QStringList parts = glyphName.split(u'.', Qt::SkipEmptyParts);
    if (!parts.isEmpty())
        base = parts.first();
    // A surrogate pair is one character in two units, so it passes as well.
    const bool oneCharacter =
        base.size() == 1 || (base.size() == 2 && base[0].isHighSurrogate() && base[1].isLowSurrogate());
    if (oneCharacter)
        return base;
    if (const auto it = namedGlyphs().constFind(base); it != namedGlyphs().cend())
        return *it;
    // "uni" and exactly four digits: "uni0041" gives "A".
    if (base.size() == 7 && base.startsWith(u"uni")) {
        const QStringView digits = QStringView(base).mid(3);
        // Checked separately because `hexValue` returns 0 both for malformed digits and for a true
        // 0000.
        const bool ok = std::all_of(digits.begin(), digits.end(), [](QChar c) { return hexDigit(c) >= 0; });
        const quint32 v = hexValue(digits);
        // A lone surrogate is no character, so those values fall through to the empty result.
        if (ok && !(v >= 0xD800 && v <= 0xDFFF))
            return QString(QChar(char16_t(v)));
    }
    return std::nullopt;
}

std::optional<QString> PDFFont::decodeByte(quint8 byte, Encoding encoding)
{
    // Below 0x80 both encodings agree with ASCII and the byte is its own code. Windows-1252 also
    // matches Unicode from 0xA0 up, so only 0x80 to 0x9F need its table: 0x80 gives the euro sign
    // there, but "Ä" in Mac OS Roman.
    char16_t u = byte;
    if (byte >= 0x80) {
        if (encoding == Encoding::macRoman)
            u = kMacRomanHigh[byte - 0x80];
        else if (byte < 0xA0)
            u = kWindows1252High[byte - 0x80];
    }
    // A 0 from the table marks an undefined byte, such as 0x81 in Windows-1252; byte 0 itself is a
    // real code and passes.
    if (u == 0 && byte != 0)
        return std::nullopt;
    return QString(QChar(u));
}

}  // namespace quorl
