#pragma once

// A TrueType font made in the test: each glyph a rectangle of its own height, so that a test can
// tell from an outline's bounds which glyph was drawn, and a chosen set of glyph names and
// character map entries, so that each way of finding a glyph can be tested on its own.

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>

#include <algorithm>

namespace quorl::test {

struct TinyGlyph {
    QByteArray name;          // post table name; empty for none
    char32_t character = 0;   // character map entry; 0 for none
    int advance = 500;        // font units (1000 per em)
    int height = 0;           // the rectangle from (0, 0) to (100, height); 0 for a blank glyph
};

struct TinyFont {
    QList<TinyGlyph> glyphs;  // glyph 0 (.notdef) comes first, blank, and is not listed here
    bool symbolMap = false;   // a (3, 0) symbol map instead of a (3, 1) Unicode map
    QByteArray postScriptName = "TinyTest";
};

namespace tiny {

inline void u16(QByteArray &b, int v)
{
    b.append(char((v >> 8) & 0xff));
    b.append(char(v & 0xff));
}
inline void u32(QByteArray &b, quint32 v)
{
    u16(b, int(v >> 16));
    u16(b, int(v & 0xffff));
}

}  // namespace tiny

inline QByteArray makeTrueType(const TinyFont &font)
{
    using tiny::u16;
    using tiny::u32;
    QList<TinyGlyph> glyphs = font.glyphs;
    glyphs.prepend(TinyGlyph{".notdef", 0, 500, 0});
    const int n = int(glyphs.size());
    int maxHeight = 0, maxAdvance = 0;
    for (const TinyGlyph &g : glyphs) {
        maxHeight = std::max(maxHeight, g.height);
        maxAdvance = std::max(maxAdvance, g.advance);
    }

    QByteArray head;
    u32(head, 0x00010000);
    u32(head, 0x00010000);
    u32(head, 0);
    u32(head, 0x5F0F3CF5);
    u16(head, 0x000B);
    u16(head, 1000);
    head.append(16, '\0');
    u16(head, 0), u16(head, 0), u16(head, 100), u16(head, maxHeight);
    u16(head, 0), u16(head, 8), u16(head, 2), u16(head, 1), u16(head, 0);

    QByteArray hhea;
    u32(hhea, 0x00010000);
    u16(hhea, 800), u16(hhea, 0x10000 - 200), u16(hhea, 0), u16(hhea, maxAdvance);
    u16(hhea, 0), u16(hhea, 0), u16(hhea, 100), u16(hhea, 1), u16(hhea, 0), u16(hhea, 0);
    hhea.append(8, '\0');
    u16(hhea, 0), u16(hhea, n);

    QByteArray maxp;
    u32(maxp, 0x00010000);
    u16(maxp, n), u16(maxp, 4), u16(maxp, 1), u16(maxp, 0), u16(maxp, 0), u16(maxp, 2);
    maxp.append(16, '\0');

    QByteArray hmtx, glyf, loca;
    for (const TinyGlyph &g : glyphs) {
        u16(hmtx, g.advance), u16(hmtx, 0);
        u32(loca, quint32(glyf.size()));
        if (g.height <= 0)
            continue;
        u16(glyf, 1), u16(glyf, 0), u16(glyf, 0), u16(glyf, 100), u16(glyf, g.height);
        u16(glyf, 3), u16(glyf, 0);
        glyf.append(4, '\x01');  // four on-curve points, coordinates as 16-bit deltas
        for (int dx : {0, 100, 0, -100})
            u16(glyf, dx & 0xffff);
        for (int dy : {0, 0, g.height, 0})
            u16(glyf, dy & 0xffff);
    }
    u32(loca, quint32(glyf.size()));

    // Format 4, one segment per mapped character, then the closing segment.
    QList<std::pair<int, int>> mapped;  // character, glyph
    for (int i = 1; i < n; ++i)
        if (glyphs[i].character && glyphs[i].character < 0xFFFF)
            mapped.append({int(glyphs[i].character), i});
    std::sort(mapped.begin(), mapped.end());
    const int segments = int(mapped.size()) + 1;
    int searchRange = 2, selector = 0;
    while (searchRange * 2 <= segments * 2)
        searchRange *= 2, ++selector;
    QByteArray sub;
    u16(sub, 4), u16(sub, 16 + 8 * segments), u16(sub, 0);
    u16(sub, segments * 2), u16(sub, searchRange), u16(sub, selector), u16(sub, segments * 2 - searchRange);
    for (const auto &m : mapped)
        u16(sub, m.first);
    u16(sub, 0xFFFF), u16(sub, 0);
    for (const auto &m : mapped)
        u16(sub, m.first);
    u16(sub, 0xFFFF);
    for (const auto &m : mapped)
        u16(sub, (m.second - m.first) & 0xffff);
    u16(sub, 1);
    for (int i = 0; i < segments; ++i)
        u16(sub, 0);
    QByteArray cmap;
    u16(cmap, 0), u16(cmap, 1), u16(cmap, 3), u16(cmap, font.symbolMap ? 0 : 1), u32(cmap, 12);
    cmap += sub;

    QByteArray post;
    u32(post, 0x00020000);
    post.append(28, '\0');
    u16(post, n);
    QByteArray names;
    int custom = 0;
    for (const TinyGlyph &g : glyphs) {
        if (g.name == ".notdef" || g.name.isEmpty()) {
            u16(post, 0);
            continue;
        }
        u16(post, 258 + custom++);
        names.append(char(g.name.size()));
        names += g.name;
    }
    post += names;

    QByteArray name;
    QByteArray ps;
    for (char c : font.postScriptName)
        ps.append('\0'), ps.append(c);
    u16(name, 0), u16(name, 1), u16(name, 18);
    u16(name, 3), u16(name, 1), u16(name, 0x409), u16(name, 6), u16(name, int(ps.size())), u16(name, 0);
    name += ps;

    const QList<std::pair<QByteArray, QByteArray>> tables = {
        {"cmap", cmap}, {"glyf", glyf}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx},
        {"loca", loca}, {"maxp", maxp}, {"name", name}, {"post", post},
    };
    QByteArray out;
    u32(out, 0x00010000);
    u16(out, int(tables.size())), u16(out, 128), u16(out, 3), u16(out, int(tables.size()) * 16 - 128);
    quint32 offset = 12 + 16 * quint32(tables.size());
    QByteArray body;
    for (const auto &[tag, data] : tables) {
        out += tag;
        u32(out, 0);  // checksums are not read
        u32(out, offset + quint32(body.size()));
        u32(out, quint32(data.size()));
        body += data;
        while (body.size() % 4)
            body.append('\0');
    }
    return out + body;
}

}  // namespace quorl::test
