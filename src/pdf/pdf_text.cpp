// Text showing: font selection and the runs that showing operators record.

#include "pdf_interpreter.h"

#include "pdf_objects.h"

#include <cmath>

namespace quorl {

namespace {

// Beyond these a run is damage: an em of a third of a kilometre, or a place outside any page.
constexpr double maxEm = 1e6;
constexpr double maxCoordinate = 1e9;

bool finite(const QTransform &m)
{
    return std::isfinite(m.m11()) && std::isfinite(m.m12()) && std::isfinite(m.m21()) && std::isfinite(m.m22())
        && std::isfinite(m.dx()) && std::isfinite(m.dy());
}

bool usable(QPointF p) { return std::fabs(p.x()) <= maxCoordinate && std::fabs(p.y()) <= maxCoordinate; }

}  // namespace

void PDFInterpreter::setFont(PDFScanner &scanner)
{
    const auto size = scanner.popNumber();
    if (!size)
        return;
    const auto name = scanner.popName();
    if (!name)
        return;
    state.fontSize = *size;
    state.font.reset();

    const auto object = resource("/Font", *name);
    if (!object)
        return;
    QPDFObjectHandle dict = *object;
    if (dict.isStream())
        dict = dict.getDict();
    if (!dict.isDictionary())
        return;

    const qint64 id = pdfIdentity(*object);
    if (id != 0) {
        if (const auto it = fonts.constFind(id); it != fonts.cend()) {
            state.font = *it;
            return;
        }
    } else {
        for (const auto &[handle, font] : directFonts_)
            if (handle.isSameObjectAs(dict)) {
                state.font = font;
                return;
            }
    }
    // A page naming more fonts than any real page is hostile: its further fonts are unreadable.
    if (fonts.size() + qsizetype(directFonts_.size()) >= maxFonts)
        return;
    auto font = std::make_shared<PDFFont>(PDFDict{dict}, *fontContext);
    if (id != 0)
        fonts.insert(id, font);
    else
        directFonts_.emplace_back(dict, font);
    state.font = font;
}

void PDFInterpreter::show(const QList<PDFObject> &items)
{
    const std::shared_ptr<PDFFont> font = state.font;
    // Text in a font that cannot be read (a missing resource, Type 3 glyph procedures) makes no
    // layer, but still takes its room, so that the text after it does not overlap it.
    const bool readable = font && !font->isType3;
    const bool composite = font && font->isComposite;

    const QTransform base(state.fontSize * state.hScale, 0, 0, state.fontSize, 0, state.rise);
    const QTransform device = state.ctm * pageToDoc;
    const QTransform startMatrix = base * textMatrix * device;

    QString text;
    QList<TextRun::Glyph> glyphs;
    // Invisible and clip-only text (the text layer of a scanned page) keeps nothing, so that it
    // never spends the glyphs the visible text needs.
    const bool invisible = state.renderMode == 3 || state.renderMode == 7;
    const bool keep = readable && !invisible && finite(startMatrix);
    auto advance = [&](double tx) {
        const QTransform moved = QTransform::fromTranslate(tx, 0) * textMatrix;
        if (finite(moved))
            textMatrix = moved;
    };

    for (const PDFObject &item : items) {
        if (item.kind == PDFObject::Kind::string) {
            QList<quint32> codes;
            if (font) {
                codes = font->codes(item.string);
            } else {
                // Without a font there is no encoding: one byte per code, as in a simple font.
                for (char byte : item.string)
                    codes.append(quint8(byte));
            }
            for (quint32 c : codes) {
                if (keep && glyphsKept_ >= maxGlyphs)
                    glyphsLeftOut_ = true;
                if (keep && glyphsKept_ < maxGlyphs) {
                    const QPointF origin = (base * textMatrix * device).map(QPointF(0, 0));
                    if (usable(origin)) {
                        glyphs.append({c, origin});
                        ++glyphsKept_;
                    }
                    if (charactersKept_ < maxTextCharacters) {
                        const QString t = font->text(c);
                        text += t;
                        charactersKept_ += t.size();
                    }
                }
                const double w = font ? font->width(c) : 500;
                const double ws = !composite && c == 32 ? state.wordSpacing : 0;
                advance((w / 1000 * state.fontSize + state.charSpacing + ws) * state.hScale);
            }
        } else if (item.kind == PDFObject::Kind::number && std::isfinite(item.number)) {
            const double n = item.number;
            advance(-n / 1000 * state.fontSize * state.hScale);
            if (n < -200 && !text.isEmpty() && !text.endsWith(u' '))
                text += u' ';
        }
    }

    // Glyphs kept for layers cost their outlines or layout later; a showing operator alone
    // counts as one operator.
    if (!keep || glyphs.isEmpty() || !spend(glyphs.size() / 16))
        return;
    const QTransform endMatrix = base * textMatrix * device;
    const double a = startMatrix.m11(), b = startMatrix.m12(), c = startMatrix.m21(), d = startMatrix.m22();
    const double em = std::sqrt(c * c + d * d);
    const double wx = std::sqrt(a * a + b * b);
    if (!(em > 0 && wx > 0 && em <= maxEm && wx <= maxEm))
        return;
    const QPointF start(startMatrix.dx(), startMatrix.dy());
    const QPointF end(endMatrix.dx(), endMatrix.dy());
    if (!usable(start) || !usable(end))
        return;

    TextRun run;
    run.font = font;
    run.text = text;
    run.glyphs = glyphs;
    run.glyphMatrix = QTransform(a, b, c, d, 0, 0);
    run.start = start;
    run.end = end;
    run.em = em;
    run.direction = QPointF(a / wx, b / wx);
    // Glyph space is y up and the document y down, so upright or turned text flips orientation;
    // a start matrix that keeps it shows the glyphs mirrored, which no turn of a type layer gives.
    run.skewed = 0.01 * em * wx < std::fabs(a * c + b * d) || 0.01 * em < std::fabs(wx - em) || a * d - b * c > 0;
    run.fill = state.fill.solidColor();
    run.stroke = state.stroke.solidColor();
    const double scale = std::sqrt(std::fabs(device.m11() * device.m22() - device.m12() * device.m21()));
    const double strokeWidth = state.lineWidth * scale;
    run.strokeWidth = std::isfinite(strokeWidth) ? strokeWidth : 0;
    run.mode = state.renderMode;
    run.opacity = state.groupAlpha * (state.renderMode == 1 ? state.strokeAlpha : state.fillAlpha);
    run.blend = state.blend != BlendMode::normal ? state.blend : state.groupBlend;
    runs.append(run);
}

}  // namespace quorl
