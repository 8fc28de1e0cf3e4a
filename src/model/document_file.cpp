#include "document.h"
#include "document_stream.h"
#include "json_fields.h"
#include "local_file.h"

#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <stdexcept>

namespace quorl {

template <>
struct JsonFields<TimeSpan> {
    static constexpr auto list = std::tuple{
        field("start", &TimeSpan::start),
        field("end", &TimeSpan::end),
    };
};
template struct JsonCodec<TimeSpan>;

template <>
struct JsonFields<Artboard> {
    static constexpr auto list = std::tuple{
        field("id", &Artboard::id),
        field("name", &Artboard::name),
        field("background", &Artboard::background),
        field("layers", &Artboard::layers),
        field("span", &Artboard::span),
    };

    static EncodeError placed(const Artboard &a, const char *, const EncodeError &e)
    {
        return e.within(QStringLiteral("artboard \u201c%1\u201d").arg(a.name));
    }
};
template struct JsonCodec<Artboard>;

template <>
struct JsonFields<LayoutGrid> {
    static constexpr auto list = std::tuple{
        field("visible", &LayoutGrid::visible),
        field("columns", &LayoutGrid::columns),
        field("gutter", &LayoutGrid::gutter),
        field("margin", &LayoutGrid::margin),
        field("baseline", &LayoutGrid::baseline),
    };
};
template struct JsonCodec<LayoutGrid>;

namespace {

// Why a document of these artboards is neither read nor written; null when it may be.
QString tooManyArtboards(const QList<Artboard> &artboards)
{
    if (artboards.size() <= QuorlDocument::maxArtboards)
        return {};
    return QuorlDocument::tooManyArtboards()
           + QStringLiteral(", this one %1").arg(QLocale(QLocale::English).toString(artboards.size()));
}

}  // namespace

template <>
struct JsonFields<QuorlDocument> {
    // Read only once the artboards are known: which of them counts depends on those.
    static constexpr auto activeIndex = field("activeIndex", &QuorlDocument::activeIndex).writeOnly();

    static constexpr auto list = std::tuple{
        field("width", &QuorlDocument::width),
        field("height", &QuorlDocument::height),
        field("fps", &QuorlDocument::fps).adjusted(clampFps),
        field("duration", &QuorlDocument::duration).adjusted(QuorlDocument::heldDuration),
        field("grid", &QuorlDocument::grid).keepsDefault(),
        // Read after the others, though written among them: the order a file's faults and a
        // value's are named in.
        field("artboards", &QuorlDocument::artboards).keepsDefault().readLast().refusing(tooManyArtboards),
        activeIndex,
        field("textureAssets", &QuorlDocument::textureAssets),
        field("soundtrack", &QuorlDocument::soundtrack),
        // Written for other readers; this one reads any version as the current one.
        field("version", &QuorlDocument::version).writeOnly(),
    };

    static QuorlDocument make()
    {
        QuorlDocument d;
        d.artboards.clear();  // what the file gives, or the older form's one
        return d;
    }

    template <class Rest>
    static void finish(QuorlDocument &d, const Rest &rest)
    {
        if (!d.artboards.isEmpty()) {
            d.activeIndex = std::clamp<qint64>(rest.read(activeIndex).value_or(0), 0, d.artboards.size() - 1);
            return;
        }
        // The older single-artboard form.
        Artboard only;
        only.name = QStringLiteral("Artboard 1");
        only.background = rest.template optional<RGBA>("background").value_or(RGBA(1, 1, 1, 1));
        only.layers = rest.template optional<QList<Layer>>("layers").value_or(QList<Layer>());
        d.artboards = {only};
        d.activeIndex = 0;
    }

    static EncodeError placed(const QuorlDocument &, const char *key, const EncodeError &e)
    {
        // Nested errors already say where; a bare top-level number gets its key.
        if (e.message().startsWith(QStringLiteral("artboard ")))
            return e;
        return e.within(QString::fromLatin1(key));
    }
};
template struct JsonCodec<QuorlDocument>;

namespace document_file {

template <class Out>
bool writeDirect(const QuorlDocument &doc, Out &out)
{
    try {
        JsonWriter w(out);
        JsonCodec<QuorlDocument>::write(w, doc);
    } catch (const JsonWriteDeclined &) {
        return false;
    } catch (const std::logic_error &) {
        return false;
    }
    return true;
}

std::optional<QByteArray> writeDirect(const QuorlDocument &doc)
{
    QByteArray out;
    if (!writeDirect(doc, out))
        return std::nullopt;
    return out;
}

// The deepest nesting Qt's parser takes, and so the deepest a file may hold to open again: the
// direct reader leaves deeper text to it.
constexpr int readableDepth = 1024;

template <class Layers>
int groupDepth(const Layers &layers)
{
    int deepest = 0;
    for (const Layer &layer : layers)
        if (!layer->children.isEmpty())
            deepest = std::max(deepest, 1 + groupDepth(layer->children));
    return deepest;
}

// The deepest nesting of objects and arrays in JSON text.
int nestingOf(const QByteArray &text)
{
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

// Groups within groups nest the text two levels each (the group and its children), so a file
// written without this check would be whole and never open again. Only a document whose groups
// nest that far is written out to be measured; nothing else in it nests half as deep.
void refuseUnreadableNesting(const QuorlDocument &doc)
{
    int groups = 0;
    for (const Artboard &artboard : doc.artboards)
        groups = std::max(groups, groupDepth(artboard.layers));
    if (2 * groups + 64 <= readableDepth)
        return;
    const std::optional<QByteArray> text = writeDirect(doc);
    if (text && nestingOf(*text) > readableDepth)
        throw EncodeError(QStringLiteral("Groups are nested too deeply to be saved; ungroup some and save again."));
}

QByteArray writeThroughTree(const QuorlDocument &doc)
{
    return QJsonDocument(JsonCodec<QuorlDocument>::encode(doc).toObject()).toJson(QJsonDocument::Compact);
}

std::optional<QuorlDocument> readDirect(const QByteArray &bytes)
{
    try {
        JsonReader r(bytes.constData(), bytes.constData() + bytes.size());
        QuorlDocument d = JsonCodec<QuorlDocument>::read(r);
        r.finish();
        return d;
    } catch (const JsonReader::Refused &) {
        return std::nullopt;
    }
}

QuorlDocument readThroughTree(const QByteArray &bytes, const DocumentReadLimits &limits)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(QStringLiteral("The file is not valid JSON (%1 at byte %2).").arg(error.errorString()).arg(error.offset));
    if (!json.isObject())
        throw DecodeError(QStringLiteral("The file does not hold a document."));
    const JsonPath root;
    {
        // Every image's size is taken from its header before the first is decoded.
        const PixelBudget measured(limits.pixelBytes, PixelBudget::Pass::measure);
        QuorlDocument doc = JsonCodec<QuorlDocument>::decode(json.object(), root);
        if (measured.images() == 0)
            return doc;
    }
    const PixelBudget budget(limits.pixelBytes);
    return JsonCodec<QuorlDocument>::decode(json.object(), root);
}

}  // namespace document_file

QuorlDocument readDocument(const QByteArray &bytes, const DocumentReadLimits &limits)
{
    // A first read takes every image's size from its header and decodes none, so that a document
    // of more pixels than the budget is refused before it costs the time and memory of decoding
    // them; without images, that read is the document.
    bool measured = false;
    {
        const PixelBudget budget(limits.pixelBytes, PixelBudget::Pass::measure);
        std::optional<QuorlDocument> doc = document_file::readDirect(bytes);
        if (doc && budget.images() == 0)
            return std::move(*doc);
        measured = doc.has_value();
    }
    if (measured) {
        const PixelBudget budget(limits.pixelBytes);
        if (std::optional<QuorlDocument> doc = document_file::readDirect(bytes))
            return std::move(*doc);
    }
    // Whatever the direct way declines, Qt's parser and the codecs judge afresh, naming what is
    // wrong as they always have.
    return document_file::readThroughTree(bytes, limits);
}

QByteArray writeDocument(const QuorlDocument &doc)
{
    // Copies of one image are encoded once, whichever way the document is written.
    const EncodedImages encoded;
    document_file::refuseUnreadableNesting(doc);
    if (std::optional<QByteArray> bytes = document_file::writeDirect(doc))
        return std::move(*bytes);
    // The tree's way names the value that cannot be written, as it always has.
    return document_file::writeThroughTree(doc);
}

bool writeDocumentFile(const QuorlDocument &doc, const QString &path, QString *failure)
{
    const EncodedImages encoded;
    document_file::refuseUnreadableNesting(doc);
    {
        AtomicFile file(path);
        if (file.open()) {
            if (document_file::writeDirect(doc, static_cast<QIODevice &>(file))) {
                if (file.commit())
                    return true;
                if (failure)
                    *failure = file.failure();
                return false;
            }
            file.discard();
        }
    }
    // Stopped, the direct way declines every image: the tree's way would blame the first.
    if (fileWritesStopped()) {
        if (failure)
            *failure = stoppedWriteReason();
        return false;
    }
    // A value the direct way declines is named by the tree's way, and a file that cannot be
    // opened fails there as it would have: a fault in the document is told before one of the
    // folder.
    return writeFileAtomically(path, writeDocument(doc), failure);
}

}  // namespace quorl
