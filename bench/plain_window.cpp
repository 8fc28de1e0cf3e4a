// The peer of the launch benchmark: a plain Qt widgets window of the editor's size with what
// such a window has (a menu bar with menus, a list, a canvas that paints shapes and text).

#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>

namespace {

class Canvas : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(238, 237, 233));
        const QRectF card(64, 64, width() - 128, height() - 128);
        p.fillRect(card, Qt::white);
        for (int i = 0; i < 40; ++i) {
            QPainterPath path;
            path.addEllipse(card.left() + (i * 37) % int(card.width() - 60), card.top() + (i * 53) % int(card.height() - 60), 60, 40);
            p.fillPath(path, QColor::fromHsv(i * 9 % 360, 160, 220));
        }
        p.setFont(QFont(QStringLiteral("Inter"), 28));
        p.drawText(card.adjusted(20, 20, -20, -20), Qt::AlignTop | Qt::AlignLeft, QStringLiteral("A poster"));
    }
};

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    for (const char *name : {"File", "Edit", "Object", "Type", "View", "Window", "Help"}) {
        QMenu *menu = window.menuBar()->addMenu(QString::fromLatin1(name));
        for (int i = 1; i <= 8; ++i)
            menu->addAction(QStringLiteral("%1 item %2").arg(QString::fromLatin1(name)).arg(i));
    }
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new Canvas, 1);
    auto *list = new QListWidget;
    for (int i = 1; i <= 40; ++i)
        list->addItem(QStringLiteral("Layer %1").arg(i));
    list->setFixedWidth(280);
    row->addWidget(list);
    window.setCentralWidget(body);
    window.resize(1520, 960);
    window.show();
    return QApplication::exec();
}
