// PDF images whose filters' parameters lie: a file of 24 Flate images of 16 × 16 RGB, each
// predicted in PNG rows of 16 columns, imported whole; its dictionaries say 16 columns (0) or
// 400,000,000 (1). What the images' data holds is the same either way, and so should the cost be.
// The resident peak (VmHWM) is the process's, from its start.

#include "bench_support.h"

#include "pdf/pdf_importer.h"
#include "../tests/pdf/pdf_writer.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace quorl;

namespace {

constexpr int imageCount = 24;
constexpr int side = 16;

QByteArray predictedPdf(qint64 columns)
{
    QRandomGenerator random(7);
    QByteArray names, content;
    QList<QByteArray> objects;
    for (int k = 0; k < imageCount; ++k) {
        // PNG rows of the Sub filter over three bytes a pixel, of random colours.
        QByteArray rows;
        for (int y = 0; y < side; ++y) {
            QByteArray row(side * 3, '\0');
            for (char &b : row)
                b = char(random.bounded(256));
            rows += '\x01';
            for (qsizetype i = 0; i < row.size(); ++i)
                rows += char(row[i] - (i >= 3 ? row[i - 3] : 0));
        }
        const QByteArray parms = "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /Columns "
                               + QByteArray::number(columns) + " >>";
        objects.append(test::imageObject(side, side, "/ColorSpace /DeviceRGB /BitsPerComponent 8 " + parms,
                                         qCompress(rows, 9).mid(4)));
        const QByteArray name = "/I" + QByteArray::number(k);
        names += name + " " + QByteArray::number(5 + k) + " 0 R ";
        content += "q 20 0 0 20 " + QByteArray::number(20 + (k % 6) * 30) + " " + QByteArray::number(20 + (k / 6) * 30)
                 + " cm " + name + " Do Q\n";
    }
    return test::makePdf({test::TestPage{content, "<< /XObject << " + names + ">> >>"}}, objects);
}

void BM_ImportPredictedImages(benchmark::State &state)
{
    static QTemporaryDir dir;
    const bool lying = state.range(0) != 0;
    const QByteArray bytes = predictedPdf(lying ? 400'000'000 : side);
    const QString path = dir.filePath(lying ? QStringLiteral("lying.pdf") : QStringLiteral("honest.pdf"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    qsizetype layers = 0;
    for (auto _ : state) {
        const QuorlDocument doc = PDFImporter::makeDocument(path, nullptr, nullptr, quint64(1) << 30);
        layers = doc.artboards.first().layers.size();
        benchmark::DoNotOptimize(doc);
    }
    state.counters["file_bytes"] = double(bytes.size());
    state.counters["image_layers"] = double(layers);
    state.counters["resident_peak_MiB"] = double(bench::residentPeakKiB()) / 1024;
}
BENCHMARK(BM_ImportPredictedImages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

QUORL_BENCHMARK_MAIN();
