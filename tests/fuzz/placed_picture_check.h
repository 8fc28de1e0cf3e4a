#pragma once

// What must hold for any bytes placed as a picture. The fuzzer aborts on a broken property and
// the ordinary test run replays kept inputs through the same check. The file is named .svg, so
// that bytes of no format with a signature are read as an SVG, as such a file would be.

#include "model/media_error.h"
#include "model/pixel_image.h"
#include "model/svg_reading.h"
#include "scratch_file.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QXmlStreamReader>

namespace quorl::fuzz {

// Empty when an SVG as Qt's reader is given it names nothing outside itself and nests its
// elements no deeper than that reader reads (nor do the SVGs it holds), else what it names or
// how deep it nests.
inline QString unsafeForQt(const QByteArray &svg)
{
    QXmlStreamReader xml(svg);
    xml.setNamespaceProcessing(false);
    int open = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::EndElement:
            --open;
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::ProcessingInstruction:
        case QXmlStreamReader::EntityReference:
            return QStringLiteral("a %1").arg(xml.tokenString());
        case QXmlStreamReader::Invalid:
            return QStringLiteral("text Qt's reader does not read: ") + xml.errorString();
        case QXmlStreamReader::StartElement:
            if (++open > Bitmap::SvgLimits::nesting)
                return QStringLiteral("elements nested more than %1 deep").arg(Bitmap::SvgLimits::nesting);
            for (const QXmlStreamAttribute &attribute : xml.attributes()) {
                if (attribute.name().compare(QLatin1String("href"), Qt::CaseInsensitive) != 0)
                    continue;
                const QStringView link = attribute.value();
                if (xml.name().compare(QLatin1String("image"), Qt::CaseInsensitive) != 0) {
                    if (!link.trimmed().startsWith(u'#'))
                        return QStringLiteral("a reference to ") + link.toString();
                    continue;
                }
                const QLatin1String data("data:;base64,");
                if (!link.startsWith(data) || link.count(QLatin1String("base64,")) != 1)
                    return QStringLiteral("an image of ") + link.left(80).toString();
                const QByteArray bytes = QByteArray::fromBase64(link.mid(data.size()).toLatin1());
                QBuffer buffer;
                buffer.setData(bytes);
                buffer.open(QIODevice::ReadOnly);
                const QByteArray format = QImageReader(&buffer).format();
                if (format.isEmpty() || format == "svgz")
                    return QStringLiteral("an image of bytes in %1").arg(QString::fromLatin1(format.isEmpty() ? "no format" : format));
                if (format == "svg")
                    if (const QString named = unsafeForQt(bytes); !named.isEmpty())
                        return QStringLiteral("inside a picture it holds, ") + named;
            }
            break;
        default:
            break;
        }
    }
    return {};
}

// Empty when every property holds, else what broke.
inline QString checkPictureBytes(const QByteArray &bytes)
{
    // A SVG is read as loadImage reads it: rewritten first. It is either refused with a reason
    // or rewritten to a copy that names nothing outside itself and reads back to itself.
    const Bitmap::SvgReading svg = Bitmap::readSvg(bytes, QStringLiteral("input.svg"));
    if (svg.svg.isEmpty() == svg.refusal.isEmpty())
        return QStringLiteral("neither read nor refused, or both");
    if (!svg.svg.isEmpty()) {
        if (const QString named = unsafeForQt(svg.svg); !named.isEmpty())
            return QStringLiteral("the SVG given to Qt's reader holds ") + named;
        const Bitmap::SvgReading again = Bitmap::readSvg(svg.svg, QStringLiteral("input.svg"));
        if (again.svg != svg.svg)
            return QStringLiteral("the SVG given to Qt's reader is rewritten otherwise: ") + again.refusal;
        if (again.held.size() != svg.held.size())
            return QStringLiteral("the SVG given to Qt's reader holds other pictures");
    }

    const ScratchFile file(QStringLiteral("quorl-picture-fuzz-%1.svg"), bytes);
    if (!file.written())
        return {};  // the disk, not the reader
    // Placed as the program places: within a budget for images, judged before anything is
    // decoded. A small one (a picture of 1024 pixels square), so that the run goes on to other
    // inputs instead of drawing large pictures.
    Bitmap::ReadWatch watch;
    watch.admit = [](QSize size, const Bitmap::Alongside &alongside) {
        PixelBudget room(quint64(4) << 20);
        for (const Bitmap::Claim &c : alongside.pictures)
            if (!room.take(c.size, c.format))
                return false;
        return room.takeBytes(alongside.bytes) && (!size.isValid() || room.take(size));
    };
    std::optional<QImage> image;
    try {
        image = Bitmap::loadImage(file.path(), watch);
    } catch (const MediaError &) {
        return {};
    } catch (const std::exception &e) {
        return QStringLiteral("escaped exception: %1").arg(QString::fromLocal8Bit(e.what()));
    }
    if (image
        && (image->format() != Bitmap::format || image->width() < 1 || image->height() < 1
            || std::max(image->width(), image->height()) > Bitmap::maxSide))
        return QStringLiteral("a picture of %1 × %2 in format %3").arg(image->width()).arg(image->height()).arg(int(image->format()));
    return {};
}

}  // namespace quorl::fuzz
