#pragma once

// The fonts of a PDF page: how shown bytes split into codes, the text and width of each code,
// and the glyph that draws it, from the embedded font program, an installed font of the same
// name, or the default sans face.

#include "pdf_objects.h"

#include "model/font_resolver.h"

#include <QByteArray>
#include <QHash>
#include <QPainterPath>
#include <QString>

#include "model/bezier.h"

#include <memory>
#include <optional>

namespace quorl {

// One font program opened with FreeType: an embedded program (the bytes are kept alive here)
// or an installed font file. Glyph outlines are in ems, y up, and cached per glyph. Not
// thread-safe: a face belongs to one page's interpreter.
class PDFFace {
public:
    static std::shared_ptr<PDFFace> fromData(const QByteArray &data);
    static std::shared_ptr<PDFFace> fromFile(const QString &file, int index);
    ~PDFFace();
    PDFFace(const PDFFace &) = delete;
    PDFFace &operator=(const PDFFace &) = delete;

    int glyphCount() const;
    QString postScriptName() const;
    // Each gives 0 when the face has no such glyph.
    quint16 glyphForName(const QString &name) const;
    // Through the Unicode character map, or a symbol map that holds the character as it is.
    quint16 glyphForCharacter(char32_t c) const;
    // Through the program's own single-byte encoding (a Type 1 or CFF built-in encoding, or a
    // TrueType Macintosh map): how the program itself would draw the code.
    quint16 glyphForBuiltinCode(quint32 code) const;
    // Horizontal advance in ems.
    std::optional<double> advance(quint16 glyph) const;
    // Empty for blank glyphs and glyphs that cannot be read.
    const QPainterPath &outline(quint16 glyph);
    // The same outline as closed subpaths, and its bounds (those of the curves, not of their
    // handles): what text outlines are placed from without a path per glyph.
    struct Shape {
        QList<Subpath> subpaths;
        QRectF bounds;
    };
    const Shape &shape(quint16 glyph);

private:
    PDFFace() = default;
    bool open(const QByteArray &data, const QString &file, int index);
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A glyph of one of a font's faces.
struct PDFGlyph {
    std::shared_ptr<PDFFace> face;
    quint16 id = 0;
};

// What the fonts of one page share: faces opened once, and the budgets that keep a hostile
// page's fonts (hundreds of them naming one huge stream or one huge width table) bounded in
// time and memory. The pages one thread interprets in turn share one context: faces, their
// glyph outlines and installed-font matches are made once, while each page starts with budgets
// of its own and is charged as if it had made them itself.
struct PDFFontContext {
    static constexpr qsizetype maxProgramBytes = 32 * 1024 * 1024;
    static constexpr qsizetype maxPageStreamBytes = 192 * 1024 * 1024;
    static constexpr qsizetype maxPageMapEntries = 4 << 20;
    // Decoded bytes of font streams (programs, ToUnicode maps, CID maps) still allowed.
    qsizetype streamBytesLeft = maxPageStreamBytes;
    // Width and ToUnicode entries still allowed, overwrites included.
    qsizetype mapEntriesLeft = maxPageMapEntries;
    QHash<QString, std::shared_ptr<PDFFace>> installedFaces;
    // This page's, by stream identity; a program that could not be read is kept as null.
    QHash<qint64, std::shared_ptr<PDFFace>> embeddedFaces;

    // Fresh budgets and embedded faces for the next page.
    void startPage();
    // The face of an embedded font program (null when it cannot be read), charged to this page.
    std::shared_ptr<PDFFace> program(QPDFObjectHandle stream, qint64 id);
    // PDFFont::installedFont, asked once per name.
    std::optional<InstalledFace> installedFont(const QString &name);

    // A font stream's decoded bytes when they fit in `limit` and what is left of the page's
    // budget; the bytes decoded count against the budget either way.
    std::optional<QByteArray> streamData(QPDFObjectHandle stream, qsizetype limit);

    std::shared_ptr<PDFFace> installedFace(const InstalledFace &font);
    // The face that draws text of fonts without a program or an installed match.
    std::shared_ptr<PDFFace> defaultFace();

private:
    std::optional<std::shared_ptr<PDFFace>> default_;
    struct Program {
        std::shared_ptr<PDFFace> face;
        qsizetype bytes = 0;
    };
    // Programs read whole by any page, by stream identity.
    QHash<qint64, Program> programs_;
    QHash<QString, std::optional<InstalledFace>> installedFonts_;
};

class PDFFont {
public:
    enum class Encoding { windows1252, macRoman };

    // Reads every entry once; never fails (a damaged entry keeps its default).
    PDFFont(const PDFDict &dict, PDFFontContext &context);

    QList<quint32> codes(const QByteArray &bytes) const;
    QString text(quint32 code) const;
    // In thousandths of an em.
    double width(quint32 code);
    // The glyph that draws the code, looked up once per code (failures too).
    const std::optional<PDFGlyph> &glyph(quint32 code);
    std::optional<PDFGlyph> lookupGlyph(quint32 code);

    // ---- character maps and glyph names ------------------------------------------------------
    // A ToUnicode map's code-to-text entries; unreadable input gives fewer entries or none.
    // Assignments stop when `budget` (at most `maxMapEntries` when not given) is spent.
    static QHash<quint32, QString> parseToUnicode(const QByteArray &bytes, qsizetype *budget = nullptr);
    // The text a glyph name stands for: one-character names, a table of common names and
    // uniXXXX; nothing for other names.
    static std::optional<QString> unicode(const QString &glyphName);
    // A single byte in the font's encoding; nothing for bytes that encoding leaves undefined.
    static std::optional<QString> decodeByte(quint8 byte, Encoding encoding);

    // ---- installed fonts ---------------------------------------------------------------------
    // The installed face whose PostScript or family name is exactly `name` (with a style after
    // "," or "-" for a family), or the metric-compatible clone of a standard face; never a
    // substitute for an unknown name.
    static std::optional<InstalledFace> installedFont(const QString &name);
    // Loads the list of installed fonts, once per process: call before threads that match fonts
    // start, or each loads the whole list itself and all but one are thrown away.
    static void loadInstalledFonts();

    QString baseName;
    bool isComposite = false;
    bool isType3 = false;
    std::optional<QString> installedName;
    std::shared_ptr<PDFFace> embedded;
    std::optional<InstalledFace> installed;
    bool symbolic = false;
    QHash<quint32, QString> toUnicode;
    QHash<quint32, QString> glyphNames;
    Encoding encoding = Encoding::windows1252;
    QHash<quint32, double> widths;
    double defaultWidth = 0;
    std::optional<QByteArray> cidToGID;

    // Bounds on what one font reads from a hostile file.
    static constexpr qsizetype maxToUnicodeBytes = 4 * 1024 * 1024;
    static constexpr qsizetype maxMapEntries = 1 << 20;
    static constexpr qsizetype maxMappedText = 256;

private:
    void parseCIDWidths(const PDFArray &w);
    void readSimpleEncoding(const PDFDict &dict);
    std::shared_ptr<PDFFace> fallbackFace();

    PDFFontContext &context_;
    QHash<quint32, std::optional<PDFGlyph>> glyphCache_;
};

}  // namespace quorl
