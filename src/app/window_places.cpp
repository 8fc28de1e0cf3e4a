#include "app/window_places.h"

#include "app/artboard_view.h"
#include "app/window_look.h"

#include <QPainter>

namespace quorl {

namespace WindowPlaces {

QWidget *toolColumn(EditorModel &, QWidget *parent)
{
    auto *column = new PlaceholderPanel(QString(), parent);
    column->setFixedWidth(48);
    return column;
}

QWidget *canvas(EditorModel &model, QWidget *parent) { return new ArtboardView(&model, parent); }

QWidget *inspector(EditorModel &, QWidget *parent) { return new PlaceholderPanel(QStringLiteral("Inspector"), parent); }

QWidget *layersPanel(EditorModel &, QWidget *parent) { return new PlaceholderPanel(QStringLiteral("Layers"), parent); }

QWidget *timeline(EditorModel &, QWidget *parent) { return new PlaceholderPanel(QStringLiteral("Timeline"), parent); }

QWidget *recordingBadge(EditorModel &, QWidget *) { return nullptr; }

QDialog *soundFilterSheet(EditorModel &, const SoundFilterRequest &, QWidget *) { return nullptr; }

QDialog *recordSheet(EditorModel &, QWidget *) { return nullptr; }

}  // namespace WindowPlaces

PlaceholderPanel::PlaceholderPanel(const QString &name, QWidget *parent) : QWidget(parent), name_(name)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlaceholderPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Look::paper);
    if (name_.isEmpty())
        return;
    painter.setPen(Look::quiet);
    painter.setFont(Look::font(11, QFont::Medium));
    painter.drawText(rect().adjusted(16, 14, -16, -14), Qt::AlignLeft | Qt::AlignTop, name_);
}

}  // namespace quorl
