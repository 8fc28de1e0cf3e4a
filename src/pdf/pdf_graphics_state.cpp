// Graphics-state parameter dictionaries (gs) and the soft masks they set.

#include "pdf_interpreter.h"

#include "model/layer_memory.h"

#include <cmath>

namespace quorl {

namespace {

// Clamps a file's integer to an enum with values 0 to 2, so a value out of range still gives a
// valid one: -1 becomes 0 and 7 becomes 2.
template <class E>
E smallEnum(qint64 v)
{
    return E(v <= 0 ? 0 : v >= 2 ? 2 : 1);
}

}  // namespace

// Applies the entries it finds in the named dictionary; one that is absent or of the wrong type
// leaves its part of the state as it was.
void PDFInterpreter::graphicsState(PDFScanner &scanner, const QString &name)
{
    auto object = resource("/ExtGState", name);
    if (!object || !(object->isDictionary() || object->isStream()))
        return;
    const PDFDict gs{object->isStream() ? object->getDict() : *object};

    if (const auto v = pdfNumber(gs.object("/LW")))
        state.lineWidth = *v;
    if (const auto v = gs.intValue("/LC"))
        state.cap = smallEnum<LineCap>(*v);
    if (const auto v = gs.intValue("/LJ"))
        state.join = smallEnum<LineJoin>(*v);
    if (const auto d = gs.array("/D")) {
        const PDFObject first(d->object(0));
        // A first element that is not an array empties the dash list instead of keeping the old
        // one.
        state.dash = first.kind == PDFObject::Kind::array ? first.array()->numbers() : QList<double>{};
    }
    if (const auto v = pdfNumber(gs.object("/ca")))
        state.fillAlpha = *v;
    if (const auto v = pdfNumber(gs.object("/CA")))
        state.strokeAlpha = *v;
    const PDFObject bm(gs.object("/BM"));
    if (bm.kind == PDFObject::Kind::name) {
        state.blend = blendMode(bm.name);
    } else if (bm.kind == PDFObject::Kind::array) {
        const PDFObject first(bm.array()->object(0));
        if (first.kind == PDFObject::Kind::name)
            state.blend = blendMode(first.name);
    }
    const PDFObject smask(gs.object("/SMask"));
    if (smask.kind == PDFObject::Kind::name) {
        if (smask.name == u"None") {
            // None closes the mask only where it is the innermost container and was opened at the
            // present save depth. A mask set with one state saved stays open when None comes with
            // two saved.
            const Container &inner = containers.back();
            if (std::holds_alternative<Container::SoftMask>(inner.kind) && inner.depth
                && *inner.depth == qsizetype(saved.size()))
                endGroup();
        }
    } else if (const auto dict = gs.dict("/SMask")) {
        setSoftMask(*dict, scanner);
    }
}

// Runs the mask's form into a container of its own, turns the result into one mask layer, then
// opens a SoftMask container holding it. That container stays open until endGroup, called here for
// a later mask or by graphicsState for None.
void PDFInterpreter::setSoftMask(const PDFDict &mask, PDFScanner &scanner)
{
    // 1.
    QPDFObjectHandle g = mask.object("/G");
    // Returning before step 2 leaves an earlier mask in force when the new one has no usable
    // group.
    if (!g.isStream())
        return;
    const PDFStream groupStream{g};
    const auto groupDict = groupStream.dict();
    if (!groupDict)
        return;
    // 2. A new mask at the same save depth replaces the old one.
    {
        const Container &inner = containers.back();
        if (std::holds_alternative<Container::SoftMask>(inner.kind) && inner.depth
            && *inner.depth == qsizetype(saved.size()))
            endGroup();
    }
    // Tested after the old mask is closed, so a replacement can take the place it frees.
    if (qsizetype(containers.size()) >= maxContainers)
        return;
    // 3.
    const PDFObject subtype(mask.object("/S"));
    // A missing or unknown subtype counts as luminosity.
    const bool alpha = subtype.kind == PDFObject::Kind::name && subtype.name == u"Alpha";
    // 4. The mask's content is collected apart from the page.
    const size_t open = containers.size();
    // Pending text belongs to the container open so far, so it is flushed before the mask's is
    // pushed.
    flushText();
    containers.push_back(Container{});
    // 5. Interpreted where the mask was set, without clip, at full opacity, normal blending.
    const State keptState = state;
    state.clip.reset();
    state.groupAlpha = 1;
    state.groupBlend = BlendMode::normal;
    runForm(groupStream, *groupDict, scanner, [](State &s) {
        s.blend = BlendMode::normal;
        s.fillAlpha = 1;
        s.strokeAlpha = 1;
    });
    // 6.
    state = keptState;
    // Closes what the form left open, down to the mask's own container: with 3 open before, it
    // stops at 4. Its layers are then at the back.
    while (containers.size() > std::max<size_t>(open + 1, 1))
        endGroup();
    QList<Layer> layers = std::move(containers.back().layers);
    containers.pop_back();
    // Taken before a backdrop can be prepended, so that step 8 can tell whether one was.
    const qsizetype contentLayers = layers.size();
    // 7. A luminosity backdrop other than black paints under the mask's content.
    if (!alpha)
        if (const auto bc = mask.array("/BC")) {
            const QList<double> v = bc->numbers();
            std::optional<PDFColorSpace> space;
            if (v.size() == 1)
                space = PDFColorSpace::Kind::gray;
            else if (v.size() == 3)
                space = PDFColorSpace::Kind::rgb;
            else if (v.size() == 4)
                space = PDFColorSpace::Kind::cmyk;
            // The number of components picks the space; a count other than 1, 3 or 4 gives no
            // backdrop.
            if (space) {
                const RGBA colour = space->rgba(v);
                if (colour != RGBA(0, 0, 0, 1)) {
                    QPainterPath page;
                    page.addRect(QRectF(QPointF(0, 0), size));
                    if (auto made = shapeLayer(QStringLiteral("Backdrop"), Bezier::areaSubpaths(page), page)) {
                        auto &[backdrop, content] = *made;
                        content.fillType = PaintType::solid;
                        content.fill = AnimatableColor(colour);
                        backdrop->shape = content;
                        layers.prepend(backdrop);
                    }
                }
            }
        }
    // 8.
    Layer maskLayer = group(nextName(QStringLiteral("Opacity Mask")), layers, false, duration);
    // The group layer, plus the backdrop if there is one: 5 content layers give 5 - 5 + 1 = 1
    // without it and 6 - 5 + 1 = 2 with it. In the second case the backdrop is layers.first().
    const qsizetype made = layers.size() - contentLayers + 1;
    countMade(made, LayerMemory::own(maskLayer) + (made > 1 ? LayerMemory::own(layers.first()) : 0));
    maskLayer->mask = alpha ? MaskMode::alpha : MaskMode::luminance;
    // 9.
    flushText();
    Container c;
    c.kind = Container::SoftMask{maskLayer};
    // The depth that later None entries and replacement masks are compared with.
    c.depth = qsizetype(saved.size());
    containers.push_back(std::move(c));
}

}  // namespace quorl
