/*
 * Checks the shared look of the widgets: the face and size behind each font request, text at
 * half-point sizes, two adapters on Binding, the label column of a row, and the application style.
 * Most expectations are read from real metrics, layout or painted pixels rather than from
 * settings, so the fonts and styles installed where the tests run matter. The style test replaces
 * the application-wide style and sets one by name again at its end, because later tests in the
 * same process share it.
 */
#include "widgets/binding.h"
#include "widgets/caption.h"
#include "widgets/theme.h"

#include "model/rgba.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using namespace quorl;

TEST(Theme, FaceForEachWeight)
{
    // The mapping goes by exact weight, not by range: 450 lies between Normal (400) and Medium
    // (500) and still gets the plain face, and Black does not borrow the bold one.
    const struct {
        QFont::Weight weight;
        const char *face;
    } cases[] = {
        {QFont::Medium, "HelveticaNeue-Medium"}, {QFont::DemiBold, "HelveticaNeue-Medium"},
        {QFont::Bold, "HelveticaNeue-Bold"},     {QFont::Light, "HelveticaNeue-Light"},
        {QFont::Normal, "HelveticaNeue"},        {QFont::Thin, "HelveticaNeue"},
        {QFont::Black, "HelveticaNeue"},         {QFont::ExtraLight, "HelveticaNeue"},
        {QFont::Weight(450), "HelveticaNeue"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Swiss::faceName(c.weight), QLatin1String(c.face)) << int(c.weight);
    // Semibold and medium are one face at one size.
    EXPECT_EQ(Swiss::nsFont(13, QFont::DemiBold), Swiss::nsFont(13, QFont::Medium));
}

TEST(Theme, InterfaceFaceIsTheTableStandInWithTabularFigures)
{
    for (QFont::Weight w : {QFont::Normal, QFont::Medium, QFont::Bold}) {
        const QFont f = Swiss::font(11, w);
        // Through the model's table, never fontconfig's fallback (DejaVu Sans).
        EXPECT_TRUE(QFontInfo(f).family().startsWith(QStringLiteral("Nimbus Sans"))) << int(w);
        // The number given to Swiss::font comes out as the pixel size of the resolved font.
        EXPECT_EQ(QFontInfo(f).pixelSize(), 11);
        const QFontMetricsF fm(f);
        const double zero = fm.horizontalAdvance(u'0');
        // Each digit must advance exactly as far as the zero, so a changing number keeps its width
        // as long as its digit count stays the same.
        for (char16_t d = u'1'; d <= u'9'; ++d)
            EXPECT_DOUBLE_EQ(fm.horizontalAdvance(QChar(d)), zero) << char(d);
    }
    EXPECT_EQ(QFontInfo(Swiss::number()).pixelSize(), 12);
    EXPECT_EQ(QFontInfo(Swiss::font(17)).pixelSize(), 17);
}

// Sizes between whole points keep their size: a 10.5-point caption is set at 10.5, not 11.
// Drawn into an image, its text runs between the widths of 10 and 11 points.
TEST(Theme, FractionalSizesAreKept)
{
    const QString text = QStringLiteral("Artboard 1 \u00b7 0:00\u20130:05 \u00b7 Rotation");
    // How far right of x = 10 the ink of what `draw` paints reaches.
    const auto inkWidth = [](const std::function<void(QPainter &)> &draw) {
        // White ground and black pen let darkness stand for ink. Only pixels with a grey below 160
        // count, so the faintest antialiased fringe does not widen the result.
        QImage image(600, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(Qt::black);
        draw(painter);
        painter.end();
        int right = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 160)
                    right = std::max(right, x);
        return right - 10;
    };
    // The baseline starts at x = 10, the offset that inkWidth takes off again, so the result is
    // the width of the text alone.
    const auto atBaseline = [&](double size) {
        return inkWidth([&](QPainter &p) { Swiss::SizedText(size).draw(p, QPointF(10, 30), text); });
    };
    for (double size : {9.5, 10.5, 11.5}) {
        // With size 10.5 the neighbours are the whole sizes 10 and 11. The advance and the line
        // height must lie midway between theirs, within half a pixel; a size rounded to 11 would
        // match the upper neighbour instead.
        const Swiss::SizedText below(size - 0.5), at(size), above(size + 0.5);
        EXPECT_NEAR(at.advance(text), (below.advance(text) + above.advance(text)) / 2, 0.5) << size;
        EXPECT_NEAR(at.ascent() + at.descent(), (below.ascent() + below.descent() + above.ascent() + above.descent()) / 2, 0.5) << size;
        const int ink = atBaseline(size);
        // Strict order on both sides: painted text that snapped to either whole size would tie
        // with that neighbour and fail.
        EXPECT_LT(atBaseline(size - 0.5), ink) << size;
        EXPECT_LT(ink, atBaseline(size + 0.5)) << size;
        // In a box, as the rows place it: the same width.
        const int boxed = inkWidth([&](QPainter &p) { at.draw(p, QRectF(10, 0, 580, 40), Qt::AlignLeft | Qt::AlignVCenter, text); });
        EXPECT_NEAR(boxed, ink, 1) << size;
    }
    // Whole sizes are the theme's fonts as they are.
    EXPECT_EQ(Swiss::SizedText(11).face(), Swiss::font(11));
    EXPECT_EQ(Swiss::SizedText(11).scale(), 1);
    // The scale is not the ratio to the next whole size: 10.5 gives 0.5, while a whole size gives
    // 1.
    EXPECT_EQ(Swiss::SizedText(10.5).scale(), 0.5);
}

TEST(Theme, ScaledAndOptionalBindings)
{
    double fraction = 0.25;
    // Reading multiplies by the factor and writing divides by it: 0.25 reads as 25, and setting 40
    // stores 0.4 in the variable the binding refers to.
    const Binding<double> percent = bindingTo(fraction).scaled(100);
    EXPECT_DOUBLE_EQ(percent.get(), 25);
    percent.set(40);
    EXPECT_DOUBLE_EQ(fraction, 0.4);

    RGBA colour(1, 0, 0, 1);
    const Binding<std::optional<RGBA>> maybe = bindingTo(colour).optional();
    EXPECT_EQ(maybe.get(), std::optional<RGBA>(RGBA(1, 0, 0, 1)));
    // The variable behind the binding cannot hold "none", so writing nullopt is dropped and the
    // red stays; a real colour is passed through.
    maybe.set(std::nullopt);
    EXPECT_EQ(colour, RGBA(1, 0, 0, 1));
    maybe.set(RGBA(0, 0, 1, 0.5));
    EXPECT_EQ(colour, RGBA(0, 0, 1, 0.5));
}

TEST(Theme, RowKeepsItsLabelBoxAndTruncatesLongLabels)
{
    auto *control = new QLabel(QStringLiteral("control"));
    std::unique_ptr<QWidget> line(Swiss::row(QStringLiteral("A caption far too long for its box"), control));
    line->resize(280, 30);
    line->show();
    // Places the children now; without it the positions below would depend on events not yet
    // delivered.
    line->layout()->activate();
    auto *label = line->findChild<Caption *>(QStringLiteral("rowLabel"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->x(), 0);
    EXPECT_EQ(label->width(), Swiss::rowLabelWidth);
    // U+2026 is the ellipsis. shownText() gives the shortened text that fits the box, not the full
    // caption.
    EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026))) << label->shownText().toStdString();
    EXPECT_EQ(control->x(), Swiss::rowLabelWidth + Swiss::rowSpacing);
    // A fixed-size control stays at the leading side.
    EXPECT_LT(control->width(), 200);
}

// The application's style is Fusion's: the menu bar's overflow button, once a window is too
// narrow for the menus, shows Fusion's icon; and widgets measure and draw as under Fusion.
TEST(Theme, InterfaceStyleIsFusionWithItsOverflowIcon)
{
    // The name is kept, not the pointer: setStyle takes ownership of the new style and deletes the
    // one it replaces.
    const QString before = QApplication::style()->name();
    QApplication::setStyle(Swiss::interfaceStyle());
    // A second, plain Fusion to compare against. It is never installed, so the unique_ptr owns it.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    ASSERT_TRUE(fusion);
    {
        // The window lives in its own scope, so it is gone before the style under it is replaced.
        QMainWindow window;
        for (int i = 0; i < 12; ++i)
            window.menuBar()->addMenu(QStringLiteral("A menu with a long title %1").arg(i));
        // QMenuBar creates this button itself and gives it this object name; there is no public
        // accessor for it.
        auto *overflow = window.menuBar()->findChild<QToolButton *>(QStringLiteral("qt_menubar_ext_button"));
        ASSERT_TRUE(overflow);
        window.resize(300, 200);
        window.show();
        // The button appears once the menu bar has laid out its twelve menus in 300 px, so the
        // event loop has to run first.
        EXPECT_TRUE(QTest::qWaitFor([&] { return overflow->isVisible(); }));
        const QIcon expected = fusion->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
        // Icons are compared as images at several sizes, since two QIcon objects with equal
        // pictures are still distinct.
        for (int side : {8, 16, 32})
            EXPECT_EQ(overflow->icon().pixmap(side).toImage(), expected.pixmap(side).toImage()) << side;
        for (QStyle::PixelMetric metric : {QStyle::PM_ToolBarExtensionExtent, QStyle::PM_MenuBarItemSpacing, QStyle::PM_ButtonMargin})
            EXPECT_EQ(QApplication::style()->pixelMetric(metric), fusion->pixelMetric(metric)) << int(metric);
        EXPECT_EQ(QApplication::style()->standardIcon(QStyle::SP_DialogOkButton).pixmap(16).toImage(),
                  fusion->standardIcon(QStyle::SP_DialogOkButton).pixmap(16).toImage());
    }
    // A style that did not come from QStyleFactory has an empty name and cannot be created again
    // by name; Fusion takes its place.
    QApplication::setStyle(QStyleFactory::create(before.isEmpty() ? QStringLiteral("Fusion") : before));
}
