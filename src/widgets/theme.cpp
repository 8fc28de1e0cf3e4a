#include "theme.h"

#include "caption.h"
#include "model/font_resolver.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QFontMetricsF>
#include <QPainter>
#include <QMenuBar>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QToolButton>

#include <cmath>

namespace quorl::Swiss {

QString faceName(QFont::Weight weight)
{
    // Exact comparisons, as the canvas's font rule has it: an in-between weight reads regular.
    switch (weight) {
    case QFont::Medium:
    case QFont::DemiBold:
        return QStringLiteral("HelveticaNeue-Medium");
    case QFont::Bold:
        return QStringLiteral("HelveticaNeue-Bold");
    case QFont::Light:
        return QStringLiteral("HelveticaNeue-Light");
    default:
        return QStringLiteral("HelveticaNeue");
    }
}

QFont font(double size, QFont::Weight weight)
{
    static QMutex mutex;
    static QHash<QPair<int, int>, QFont> made;
    const int pixels = std::max(1, int(std::lround(size)));
    QMutexLocker lock(&mutex);
    const QPair<int, int> key(pixels, int(weight));
    if (auto it = made.constFind(key); it != made.cend())
        return *it;
    // The model's table stands in for the face (never fontconfig's fallback), so the window
    // and the documents agree on what "Helvetica Neue" is.
    QFont f = FontResolver::resolve(faceName(weight)).font(pixels);
    // Interface text is small: keep its stems and baselines on the pixel grid.
    f.setHintingPreference(QFont::PreferVerticalHinting);
    made.insert(key, f);
    return f;
}

QFont nsFont(double size, QFont::Weight weight) { return font(size, weight); }

SizedText::SizedText(double size, QFont::Weight weight) : size_(std::max(1.0, size))
{
    // The least power of two that makes the size whole (9.5 × 2, 10.25 × 4); sizes finer than
    // a sixty-fourth of a point take the nearest sixty-fourth.
    int times = 1;
    while (times < 64 && std::abs(size_ * times - std::round(size_ * times)) > 1e-6)
        times *= 2;
    const double pixels = std::round(size_ * times);
    face_ = font(pixels, weight);
    scale_ = times == 1 ? 1.0 : size_ / pixels;
}

double SizedText::advance(const QString &text) const { return QFontMetricsF(face_).horizontalAdvance(text) * scale_; }
double SizedText::ascent() const { return QFontMetricsF(face_).ascent() * scale_; }
double SizedText::descent() const { return QFontMetricsF(face_).descent() * scale_; }
double SizedText::height() const { return QFontMetricsF(face_).height() * scale_; }

QString SizedText::elided(const QString &text, Qt::TextElideMode mode, double width) const
{
    return QFontMetricsF(face_).elidedText(text, mode, width / scale_);
}

void SizedText::draw(QPainter &painter, QPointF baseline, const QString &text) const
{
    painter.save();
    painter.setFont(face_);
    painter.translate(baseline);
    painter.scale(scale_, scale_);
    painter.drawText(QPointF(0, 0), text);
    painter.restore();
}

void SizedText::draw(QPainter &painter, const QRectF &box, int flags, const QString &text) const
{
    painter.save();
    painter.setFont(face_);
    painter.translate(box.topLeft());
    painter.scale(scale_, scale_);
    painter.drawText(QRectF(0, 0, box.width() / scale_, box.height() / scale_), flags, text);
    painter.restore();
}

const QFont &number()
{
    static const QFont f = font(12);
    return f;
}

namespace {

// The menu bar's overflow button as Qt names it.
bool isMenuBarOverflow(const QObject *object)
{
    return qobject_cast<const QToolButton *>(object) && object->objectName() == QLatin1String("qt_menubar_ext_button")
        && qobject_cast<const QMenuBar *>(object->parent());
}

// Fusion, but the menu bar's overflow button gets its icon as it is first shown, not as the menu
// bar is made: reading that icon decodes three pictures (a few milliseconds of every launch),
// and the button shows only in a window too narrow for its menus.
class InterfaceStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override
    {
        if (which == SP_ToolBarHorizontalExtensionButton && !option && qobject_cast<const QMenuBar *>(widget))
            return QIcon();
        return QProxyStyle::standardIcon(which, option, widget);
    }

    void polish(QWidget *widget) override
    {
        QProxyStyle::polish(widget);
        if (isMenuBarOverflow(widget))
            widget->installEventFilter(this);
    }
    using QProxyStyle::polish;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && isMenuBarOverflow(watched)) {
            auto *button = static_cast<QToolButton *>(watched);
            button->removeEventFilter(this);
            if (button->icon().isNull())
                button->setIcon(QProxyStyle::standardIcon(SP_ToolBarHorizontalExtensionButton, nullptr, button->parentWidget()));
        }
        return QProxyStyle::eventFilter(watched, event);
    }
};

}  // namespace

QStyle *interfaceStyle()
{
    QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    return fusion ? new InterfaceStyle(fusion) : nullptr;
}

void applyApplicationLook(QApplication &app)
{
    if (QStyle *style = interfaceStyle())
        app.setStyle(style);
    QPalette pal;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        pal.setColor(group, QPalette::Window, paper);
        pal.setColor(group, QPalette::WindowText, off ? quiet : ink);
        pal.setColor(group, QPalette::Base, paper);
        pal.setColor(group, QPalette::AlternateBase, mist);
        pal.setColor(group, QPalette::Text, off ? quiet : ink);
        pal.setColor(group, QPalette::PlaceholderText, quiet);
        pal.setColor(group, QPalette::Button, paper);
        pal.setColor(group, QPalette::ButtonText, off ? quiet : ink);
        pal.setColor(group, QPalette::BrightText, paper);
        pal.setColor(group, QPalette::Highlight, ink);
        pal.setColor(group, QPalette::HighlightedText, paper);
        pal.setColor(group, QPalette::ToolTipBase, paper);
        pal.setColor(group, QPalette::ToolTipText, ink);
        pal.setColor(group, QPalette::Link, red);
        pal.setColor(group, QPalette::Light, paper);
        pal.setColor(group, QPalette::Midlight, mist);
        pal.setColor(group, QPalette::Mid, rule);
        pal.setColor(group, QPalette::Dark, rule2);
        pal.setColor(group, QPalette::Shadow, sub);
    }
    app.setPalette(pal);
    app.setFont(font(12));
}

namespace {

QWidget *rowAround(const QString &label, QWidget *parent, const std::function<void(QHBoxLayout *)> &fill)
{
    auto *w = new QWidget(parent);
    auto *line = new QHBoxLayout(w);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(rowSpacing);
    auto *caption = new Caption(label, font(11), sub, w);
    caption->setObjectName(QStringLiteral("rowLabel"));
    caption->setBoxWidth(rowLabelWidth);
    line->addWidget(caption, 0, Qt::AlignVCenter);
    fill(line);
    // A control that can grow (a field, a slider) takes the width left; others stay at the
    // leading side, pushed there by the stretch.
    line->addStretch(0);
    return w;
}

}  // namespace

QWidget *row(const QString &label, QWidget *control, QWidget *parent)
{
    return rowAround(label, parent, [control](QHBoxLayout *line) {
        const bool grows = control->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
        line->addWidget(control, grows ? 1 : 0, Qt::AlignVCenter);
    });
}

QWidget *row(const QString &label, QLayout *controls, QWidget *parent)
{
    return rowAround(label, parent, [controls](QHBoxLayout *line) {
        line->addLayout(controls, controls->expandingDirections() & Qt::Horizontal ? 1 : 0);
    });
}

}  // namespace quorl::Swiss
