// The artboards of the document: list_artboards, add_artboard, select_artboard,
// update_artboard, delete_artboard and sequence_artboards, all through the artboard commands
// the artboards panel uses.

#include "agent/tools/edit_tool_support.h"

#include <cmath>

namespace quorl {

namespace {

using namespace AgentTools;

// Lists, adds, selects, edits, deletes and sequences artboards on behalf of tool calls. Handlers
// turn an artboard argument into an index, run the model's commands with it and answer with
// artboard records read back from the document. Indexes shift when artboards move, so a handler
// that must find its artboard again keeps the id and converts it back at the end. Several steps
// also lean on the document's active index, which the add and select commands are expected to
// update.
QJsonArray allArtboards(const EditorModel &m)
{
    QJsonArray out;
    for (qsizetype i = 0; i < m.document().artboards.size(); ++i)
        out.append(artboardInfo(i, m));
    return out;
}

// A background argument: present with any value, where no colour means white.
void setBackground(EditorModel &m, qsizetype index, const QJsonValue &value)
{
    const RGBA color = parseColor(value).value_or(RGBA(1, 1, 1, 1));
    // An index out of range changes nothing. No checkpoint is taken here, so a caller that needs
    // one must take it first.
    m.mutateDocument([&](QuorlDocument &d) {
        if (index >= 0 && index < d.artboards.size())
            d.artboards[index].background = color;
    });
}

// Falls back to the active artboard when the id is no longer in the document, so the callers
// always have an index to report.
qsizetype indexOf(const EditorModel &m, const QUuid &id)
{
    return m.document().artboardIndex(id).value_or(m.document().activeIndex);
}

ToolResult listArtboardsTool(const ToolCall &c) { return QJsonValue(allArtboards(*c.model)); }

ToolResult addArtboardTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    const QJsonValue source = c.args.value(QStringLiteral("duplicate_of"));
    const QJsonValue name = c.args.value(QStringLiteral("name"));
    // Checked before either way of adding, so a full document is refused while still unchanged.
    if (m.document().artboards.size() >= QuorlDocument::maxArtboards)
        throw ToolError(QStringLiteral("Can't add an artboard: ") + QuorlDocument::tooManyArtboards() + u'.');
    QUuid id;
    if (source.isString()) {
        const std::optional<QUuid> copy = m.duplicateArtboard(artboardIndex(source.toString(), m));
        // If no copy comes back, the active artboard is reported instead. The rename below goes by
        // the active index, so it counts on the copy having become active.
        id = copy.value_or(m.document().activeArtboard().id);
        if (name.isString())
            m.renameArtboard(m.document().activeIndex, name.toString());
    } else {
        id = m.addArtboard(name.isString() ? std::optional<QString>(name.toString()) : std::nullopt);
    }
    // Tests for the key, not for a string: leaving it out keeps the background, while a value that
    // yields no colour paints it white.
    if (c.args.contains(QStringLiteral("background")))
        setBackground(m, m.document().activeIndex, c.args.value(QStringLiteral("background")));
    return QJsonValue(artboardInfo(indexOf(m, id), m));
}

ToolResult selectArtboardTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    m.selectArtboard(artboardIndex(str(c.args, QStringLiteral("artboard")), m));
    return QJsonValue(artboardInfo(m.document().activeIndex, m));
}

ToolResult updateArtboardTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    qsizetype i = artboardIndex(str(c.args, QStringLiteral("artboard")), m);
    // Taken before any move, as the index may be different by the time the answer is built.
    const QUuid id = m.document().artboards[i].id;

    if (const QJsonValue name = c.args.value(QStringLiteral("name")); name.isString())
        m.renameArtboard(i, name.toString());
    if (c.args.contains(QStringLiteral("background"))) {
        // Needed because setBackground changes the document directly, without a checkpoint of its
        // own.
        m.checkpoint();
        setBackground(m, i, c.args.value(QStringLiteral("background")));
    }
    if (const std::optional<double> index = optNum(c.args, QStringLiteral("index"))) {
        // Clamped while still a double: any finite number lands on a valid place.
        const double last = double(m.document().artboards.size() - 1);
        // With four artboards last is 3, so 2.9 becomes 2, -5 becomes 0 and 99 becomes 3.
        const qsizetype target = qsizetype(std::clamp(std::trunc(*index), 0.0, last));
        // Moves one place at a time, and i follows the artboard, so the timeline steps below still
        // act on the right one. Going from 0 to 2 takes two moves of 1.
        while (i != target) {
            const qsizetype step = target > i ? 1 : -1;
            m.moveArtboard(i, step);
            i += step;
        }
    }

    // Removal takes precedence: when it is true, start and end are not looked at.
    const QJsonValue remove = c.args.value(QStringLiteral("remove_from_timeline"));
    if (remove.isBool() && remove.toBool()) {
        m.setArtboardSpan(i, std::nullopt);
    } else if (const std::optional<double> start = optNum(c.args, QStringLiteral("start")); !start) {
        // An end without a start keeps the present start and only moves the end, and does nothing
        // if the artboard has no span. The end stays at least one frame after the start: at 25
        // fps, a start of 2 and a requested end of 1 give 2.04.
        const std::optional<double> end = optNum(c.args, QStringLiteral("end"));
        const std::optional<TimeSpan> span = m.document().artboards[i].span;
        if (end && span)
            m.setArtboardSpan(i, TimeSpan{span->start, std::max(*end, span->start + 1.0 / m.fps())});
    } else {
        const std::optional<double> end = optNum(c.args, QStringLiteral("end"));
        if (!end) {
            // Placing works at the playhead; the visible playhead is put back afterwards.
            const double playhead = m.playhead();
            // A negative start is placed at 0.
            m.setCurrentTime(std::max(0.0, *start));
            m.placeArtboardAtPlayhead(i);
            m.setCurrentTime(playhead);
        } else {
            // Written as a negation so that equal times, and a NaN, are refused too.
            if (!(*end > *start))
                throw ToolError(QStringLiteral("end must be after start."));
            m.setArtboardSpan(i, TimeSpan{*start, *end});
        }
    }
    return QJsonValue(artboardInfo(indexOf(m, id), m));
}

ToolResult deleteArtboardTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    // Tested before the argument is resolved, so the last artboard is kept whichever one is named.
    if (m.document().artboards.size() < 2)
        throw ToolError(QStringLiteral("A document needs at least one artboard."));
    m.deleteArtboard(artboardIndex(str(c.args, QStringLiteral("artboard")), m));
    return QJsonValue(allArtboards(m));
}

ToolResult sequenceArtboardsTool(const ToolCall &c)
{
    EditorModel &m = *c.model;
    m.sequenceArtboards();
    // Sequencing takes no single artboard, so the answer covers them all.
    return QJsonValue(allArtboards(m));
}

}  // namespace

// Makes the file's local handlers reachable by tool name.
void addArtboardTools(ToolTable &table)
{
    table.insert(QStringLiteral("list_artboards"), {&listArtboardsTool, nullptr});
    table.insert(QStringLiteral("add_artboard"), {&addArtboardTool, nullptr});
    table.insert(QStringLiteral("select_artboard"), {&selectArtboardTool, nullptr});
    table.insert(QStringLiteral("update_artboard"), {&updateArtboardTool, nullptr});
    table.insert(QStringLiteral("delete_artboard"), {&deleteArtboardTool, nullptr});
    table.insert(QStringLiteral("sequence_artboards"), {&sequenceArtboardsTool, nullptr});
}

}  // namespace quorl
