// Materials on a full-size layer: each built-in texture printed (distress) into a 1080 × 1350
// layer, as the renderer's offscreen pass asks for every frame of a textured layer.

#include "bench_support.h"
#include "model/json_io.h"
#include "render/material_processor.h"

#include <benchmark/benchmark.h>

using namespace quorl;

namespace {

constexpr int width = 1080, height = 1350;

QImage layerImage()
{
    QImage image(width, height, Bitmap::format);
    image.fill(QColor(200, 80, 40));
    return image;
}

void BM_ApplyBuiltinTexture(benchmark::State &state)
{
    const auto texture = static_cast<BuiltinTexture>(state.range(0));
    const bool rotated = state.range(1) != 0;
    state.SetLabel((rawValue(texture) + (rotated ? QStringLiteral(" rotated 30°, scale 1.7") : QString())).toStdString());
    Material material(rawValue(texture), MaterialMode::distress);
    material.seed = 7;
    QTransform world = QTransform::fromTranslate(540.5, 675.25);
    if (rotated) {
        world.rotate(30);
        material.scale = 1.7;
    }
    const QuorlDocument doc;
    const QImage layer = layerImage();
    // The equalisation curve is measured once per process; keep it out of the figures.
    benchmark::DoNotOptimize(MaterialProcessor::apply(material, layer, world, doc, 0));
    for (auto _ : state)
        benchmark::DoNotOptimize(MaterialProcessor::apply(material, layer, world, doc, 0));
    state.SetItemsProcessed(state.iterations() * width * height);
}

void textures(benchmark::internal::Benchmark *b)
{
    for (int t = 0; t < int(enumCount<BuiltinTexture>()); ++t)
        b->Args({t, 0});
    b->Args({int(BuiltinTexture::grain), 1});
    b->Args({int(BuiltinTexture::halftone), 1});
}

BENCHMARK(BM_ApplyBuiltinTexture)->Apply(textures)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QUORL_BENCHMARK_MAIN()
