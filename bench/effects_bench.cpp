// Layer effects on a 1080 × 1350 layer (a portrait post): the Gaussian blur at its default and
// its largest amount, and every other kind once at its default amount.

#include "bench_support.h"
#include "render/effects_processor.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

using namespace quorl;

namespace {

// Opaque gradient with a translucent disc, so that colour and alpha both vary.
QImage layerImage()
{
    QImage img(1080, 1350, QImage::Format_RGBA8888_Premultiplied);
    QPainter p(&img);
    QLinearGradient g(0, 0, 1080, 1350);
    g.setColorAt(0, QColor(230, 80, 40));
    g.setColorAt(1, QColor(30, 90, 200));
    p.fillRect(img.rect(), g);
    p.setBrush(QColor(255, 255, 255, 160));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(540, 675), 300, 300);
    return img;
}

void run(benchmark::State &state, EffectKind kind, double amount)
{
    const QImage img = layerImage();
    const QList<Effect> list = [&] {
        Effect e(kind);
        e.amount = AnimatableDouble(amount);
        return QList<Effect>{e};
    }();
    for (auto _ : state) {
        auto out = EffectsProcessor::apply(list, img, 0.0);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * img.width() * img.height());
}

void BM_GaussianBlur(benchmark::State &state) { run(state, EffectKind::gaussianBlur, double(state.range(0))); }
BENCHMARK(BM_GaussianBlur)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Effect(benchmark::State &state)
{
    const auto kind = EffectKind(state.range(0));
    state.SetLabel(std::string(rawValue(kind).toStdString()));
    run(state, kind, effectDefaultAmount(kind));
}
BENCHMARK(BM_Effect)->DenseRange(int(EffectKind::dropShadow), int(EffectKind::bloom))->Unit(benchmark::kMillisecond)->UseRealTime();

// To and from the linear working form only: the floor under every effect above.
void BM_ConversionOnly(benchmark::State &state) { run(state, EffectKind::exposure, 0.0); }
BENCHMARK(BM_ConversionOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QUORL_BENCHMARK_MAIN()
