#include "app/editor_window.h"

#include "agent/agent_tools.h"
#include "app/artboard_view.h"
#include "editor/editor_model.h"

#include <QVBoxLayout>

namespace quorl {

EditorWindow::EditorWindow(QWidget *parent)
    : QWidget(parent), model_(new EditorModel(EditorClocks::system(), this)), view_(new ArtboardView(model_, this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Quorl"));
    setMinimumSize(minimumContentSize);
    resize(defaultSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

EditorWindow::~EditorWindow() = default;

void EditorWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (shownBefore_)
        return;
    shownBefore_ = true;
    AgentTools::setModel(model_);
}

}  // namespace quorl
