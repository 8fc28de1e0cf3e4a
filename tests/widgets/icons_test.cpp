#include "editor/tool.h"
#include "widgets/icons.h"

#include <QIcon>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace quorl;

namespace {

// Ink pixels of `symbol` drawn at `size` in a 26 × 24 box placed at (20, 20) of a larger canvas.
struct Drawn {
    int inside = 0;
    int outside = 0;
};

Drawn draw(const QString &symbol, double size)
{
    QImage img(66, 64, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    Icons::paint(p, symbol, QRectF(20, 20, 26, 24), size, Qt::black);
    p.end();
    Drawn d;
    const QRect box(20, 20, 26, 24);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 0)
                ++(box.contains(x, y) ? d.inside : d.outside);
    return d;
}

}  // namespace

TEST(Icons, EverySymbolThePanelsNameIsDrawn)
{
    QStringList names{
        // the shared controls and the paint widget
        "chevron.down", "checkmark", "arrow.left.arrow.right",
        // the panels built on them
        "chevron.right", "chevron.left", "chevron.up", "plus", "xmark", "trash", "link", "eye", "eye.slash",
        "lock.fill", "lock.open", "play.fill", "pause.fill", "repeat", "speaker.slash", "speaker.wave.2",
        "waveform", "photo", "rectangle.on.rectangle", "square.on.circle", "square.on.square.dashed",
        "plus.square.on.square", "text.alignleft", "text.aligncenter", "text.alignright", "align.horizontal.left",
        "align.horizontal.center", "align.horizontal.right", "align.vertical.top", "align.vertical.center",
        "align.vertical.bottom", "eyedropper",
    };
    for (Tool tool : enumCases<Tool>())
        if (const auto symbol = toolSymbol(tool))
            names.append(*symbol);
    for (const QString &name : names) {
        EXPECT_TRUE(Icons::has(name)) << name.toStdString();
        const Drawn d = draw(name, 14);
        // Something is drawn, and all of it within the button's box.
        EXPECT_GT(d.inside, 8) << name.toStdString();
        EXPECT_EQ(d.outside, 0) << name.toStdString();
    }
}

TEST(Icons, UnknownNamesDrawNothing)
{
    EXPECT_FALSE(Icons::has(QStringLiteral("no.such.symbol")));
    const Drawn d = draw(QStringLiteral("no.such.symbol"), 14);
    EXPECT_EQ(d.inside + d.outside, 0);
    EXPECT_TRUE(Icons::icon(u"checkmark", 11, Qt::black).availableSizes().contains(QSize(13, 13)));
}

TEST(Icons, FiguresScaleWithTheirSize)
{
    // The figure grows with the point size; the line weight does not.
    const Drawn small = draw(QStringLiteral("square"), 7), large = draw(QStringLiteral("square"), 14);
    EXPECT_GT(large.inside, small.inside * 3 / 2);
    EXPECT_LT(large.inside, small.inside * 3);
}
