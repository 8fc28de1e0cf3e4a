#pragma once

// What the tests and the benchmark of the program's end share: a document that takes seconds to
// save, a tool call's message, and telling when a running quorl is writing a file.

#include "../support/png_writer.h"
#include "model/document.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QThread>

namespace quorltest {

// The PNG with a text chunk before its end: the same pixels in other bytes.
inline QByteArray withComment(QByteArray png, const QByteArray &comment)
{
    png.insert(png.size() - 12, quorl::test::pngChunk("tEXt", "Comment" + QByteArray(1, '\0') + comment));
    return png;
}

// A document of `count` pixel layers of 4096 × 4096, each a picture of its own to the program
// though all show the same soft gradient: a save encodes every one anew (seconds each), while
// the file stays small.
inline QByteArray slowToSave(int count)
{
    QImage gradient(4096, 4096, QImage::Format_ARGB32);
    {
        QPainter painter(&gradient);
        QLinearGradient ramp(0, 0, 4096, 4096);
        ramp.setColorAt(0, Qt::darkBlue);
        ramp.setColorAt(0.5, Qt::darkCyan);
        ramp.setColorAt(1, Qt::yellow);
        painter.fillRect(gradient.rect(), ramp);
    }
    const QByteArray png = quorl::Bitmap::pngData(*quorl::Bitmap::normalized(gradient));
    // Written by the program's own writer with small stand-ins, which are then swapped for them.
    quorl::QuorlDocument doc;
    QList<QByteArray> standIns;
    for (int i = 0; i < count; ++i) {
        QImage dot(1, 1, QImage::Format_ARGB32);
        dot.fill(qRgba(i, 0, 0, 255));
        const quorl::PixelImage image(*quorl::Bitmap::normalized(dot));
        standIns.append(quorl::Bitmap::pngData(image.image()).toBase64());
        quorl::Layer layer(quorl::LayerKind::raster, QStringLiteral("Picture %1").arg(i + 1));
        layer->raster = quorl::RasterContent{image};
        doc.layers().append(layer);
    }
    QByteArray text = quorl::writeDocument(doc);
    for (int i = 0; i < count; ++i)
        text.replace(standIns[i], withComment(png, QByteArray::number(i)).toBase64());
    return text;
}

// Whether the process holds a file open directly in `folder` that is being written (one
// without a name yet, or a hidden part), waiting for one at most `patience` ms.
inline bool writingInto(qint64 pid, const QString &folder, int patience)
{
    const QDeadlineTimer deadline(patience);
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    while (!deadline.hasExpired()) {
        for (const QFileInfo &fd : QDir(fds).entryInfoList(QDir::Files | QDir::System)) {
            const QString target = fd.symLinkTarget();
            if (QFileInfo(target).absolutePath() == folder
                && (target.endsWith(QLatin1String(" (deleted)")) || target.endsWith(QLatin1String(".part"))))
                return true;
        }
        QThread::msleep(5);
    }
    return false;
}

// A JSON-RPC message calling the tool.
inline QByteArray toolCall(const char *tool, const QJsonObject &arguments)
{
    const QJsonObject call{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("id"), 1},
                           {QStringLiteral("method"), QStringLiteral("tools/call")},
                           {QStringLiteral("params"), QJsonObject{{QStringLiteral("name"), QString::fromLatin1(tool)},
                                                                  {QStringLiteral("arguments"), arguments}}}};
    return QJsonDocument(call).toJson(QJsonDocument::Compact);
}

}  // namespace quorltest
