/*
 * Gives a layer's animatable properties one fixed order and one set of ids, and builds the layer's
 * track queries and edits on that. A single template walk hands each property to a visitor as an
 * id, a display name and a TrackRef. Edits go through the writing form of the walk, while the
 * queries use the reading form on the shared record. Neither form can be stopped early, so
 * visitors that need only one answer ignore the rest. The walk does not enter child layers; only a
 * shift is carried down to them.
 */
#include "layer.h"

namespace quorl {

namespace {

// The walk over a layer's own tracks, in the order every track list uses. Only a walk that
// `writes` may change what it visits: a property most layers leave as made (a shape's
// ShapeContent::Rare, a RareAnimatable scale or rotation) is then visited on a copy put back
// after, so that walking one left so makes no room for it.
template <bool writes = false, class Visit>
void walkTracks(LayerData &l, Visit &&visit)
{
    // In the writing form the TrackRef points at a local copy that is gone once the visit is put
    // back, so a visitor must not keep it.
    const auto rare = [&visit](const QString &id, const QString &name, ShapeContent &s, auto ShapeContent::Rare::*member) {
        if constexpr (writes) {
            auto value = s.rare().*member;
            visit(id, name, TrackRef(&value));
            s.set(member, value);
        } else {
            // This ref points straight at what rare() returns, so a visitor in a reading walk must
            // not write through it.
            visit(id, name, TrackRef(const_cast<std::remove_cvref_t<decltype(s.rare().*member)> *>(&(s.rare().*member))));
        }
    };
    const auto apart = [&visit](const QString &id, const QString &name, auto &property) {
        if constexpr (writes) {
            auto value = *property;
            visit(id, name, TrackRef(&value));
            property = value;
        } else {
            visit(id, name, TrackRef(const_cast<std::remove_cvref_t<decltype(*property)> *>(&*property)));
        }
    };
    // These ids are what apply() and easing() compare with, and the order decides which track
    // easing() finds first.
    visit(QStringLiteral("position"), QStringLiteral("Position"), TrackRef(&l.transform.position));
    apart(QStringLiteral("scale"), QStringLiteral("Scale"), l.transform.scale);
    apart(QStringLiteral("rotation"), QStringLiteral("Rotation"), l.transform.rotation);
    visit(QStringLiteral("opacity"), QStringLiteral("Opacity"), TrackRef(&l.opacity));
    if (l.shape) {
        ShapeContent &s = *l.shape;
        rare(QStringLiteral("size"), QStringLiteral("Size"), s, &ShapeContent::Rare::size);
        rare(QStringLiteral("corner"), QStringLiteral("Corner Radius"), s, &ShapeContent::Rare::cornerRadius);
        rare(QStringLiteral("inner"), QStringLiteral("Inner Radius"), s, &ShapeContent::Rare::innerRatio);
        visit(QStringLiteral("fill"), QStringLiteral("Fill"), TrackRef(&s.fill));
        rare(QStringLiteral("fill2"), QStringLiteral("Gradient End"), s, &ShapeContent::Rare::fill2);
        rare(QStringLiteral("angle"), QStringLiteral("Gradient Angle"), s, &ShapeContent::Rare::gradientAngle);
        visit(QStringLiteral("stroke"), QStringLiteral("Stroke"), TrackRef(&s.stroke));
        visit(QStringLiteral("strokeWidth"), QStringLiteral("Stroke Weight"), TrackRef(&s.strokeWidth));
        rare(QStringLiteral("trimStart"), QStringLiteral("Trim Start"), s, &ShapeContent::Rare::trimStart);
        rare(QStringLiteral("trimEnd"), QStringLiteral("Trim End"), s, &ShapeContent::Rare::trimEnd);
    }
    if (l.text) {
        TextContent &t = *l.text;
        visit(QStringLiteral("fontSize"), QStringLiteral("Font Size"), TrackRef(&t.fontSize));
        visit(QStringLiteral("textColor"), QStringLiteral("Color"), TrackRef(&t.color));
        visit(QStringLiteral("tracking"), QStringLiteral("Tracking"), TrackRef(&t.tracking));
    }
    if (l.material)
        visit(QStringLiteral("material"), QStringLiteral("Material"), TrackRef(&l.material->amount));
    // The effect's own id goes into the track id, so two effects of one kind stay distinct even
    // though they share a display name.
    for (Effect &e : l.effects)
        visit(QStringLiteral("fx-") + uuidText(e.id), effectDisplayName(e.kind), TrackRef(&e.amount));
}

}  // namespace

// Each rare property is set again after its visit, even when the visitor changed nothing.
void Layer::visitTracks(const TrackVisitor &visit)
{
    walkTracks<true>(*d, visit);
}

void Layer::visitTracks(const std::function<void(const QString &, const QString &, const TrackRef &)> &visit) const
{
    // Read-only walk: the record is not detached, and the visitor only reads through the refs.
    walkTracks(*const_cast<LayerData *>(d.constData()), visit);
}

bool Layer::isAnimated() const
{
    // Walked with the visitor inline and nothing collected: most layers have no key at all.
    bool keyed = false;
    walkTracks(*const_cast<LayerData *>(d.constData()),
               [&keyed](const QString &, const QString &, const TrackRef &track) { keyed = keyed || track.isKeyed(); });
    return keyed;
}

QList<TrackInfo> Layer::animatedTracks() const
{
    QList<TrackInfo> out;
    // Spares a layer without keys from building a list of times for each track.
    if (!isAnimated())
        return out;
    walkTracks(*const_cast<LayerData *>(d.constData()), [&](const QString &id, const QString &name, const TrackRef &track) {
        QList<double> times = track.keyframeTimes();
        if (!times.isEmpty())
            out.append({id, name, std::move(times)});
    });
    return out;
}

QList<double> Layer::allKeyframeTimes() const
{
    QList<double> all;
    for (const TrackInfo &info : animatedTracks())
        all.append(info.times);
    // The times come grouped by track, and the merge below compares neighbours only, so they must
    // be in order first.
    std::sort(all.begin(), all.end());
    QList<double> merged;
    // Each time is measured against the last one kept, not the one just before it. With a
    // tolerance T, times 0, 0.6T and 1.2T give 0 and 1.2T.
    for (double t : all)
        if (merged.isEmpty() || t - merged.constLast() > keyframeTolerance)
            merged.append(t);
    return merged;
}

// This layer's own inTime and outTime are left as they are, even by a shift; moving them is up to
// the caller.
void Layer::applyToAllTracks(const TrackOp &op)
{
    visitTracks([&](const QString &, const QString &, TrackRef track) { track.apply(op); });
    if (op.kind != TrackOp::Kind::shift)
        return;
    // A shift by 2 takes a child spanning 1 to 5 to 3 to 7, then moves its keys and its own
    // children by the same amount.
    for (Layer &child : d->children) {
        child->inTime += op.time;
        child->outTime += op.time;
        child.applyToAllTracks(op);
    }
}

// An id that matches no track of this layer changes no track; children are not searched.
void Layer::apply(const TrackOp &op, const QString &trackId)
{
    visitTracks([&](const QString &id, const QString &, TrackRef track) {
        if (id == trackId)
            track.apply(op);
    });
}

std::optional<Easing> Layer::easing(double t, const std::optional<QString> &trackId) const
{
    std::optional<Easing> result;
    visitTracks([&](const QString &id, const QString &, const TrackRef &track) {
        // The first easing found is kept: if position and opacity both have one at t and no id is
        // given, position's is returned.
        if (result || (trackId && id != *trackId))
            return;
        result = track.easingAt(t);
    });
    return result;
}

}  // namespace quorl
