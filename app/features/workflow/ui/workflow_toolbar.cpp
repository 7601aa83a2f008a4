/*
 * Builds the editor's toolbar row: the title, a label of node and edge counts, a stretch, then the
 * save, load and run buttons. Each button's click is forwarded as one of the toolbar's own
 * signals. After construction, only setCounts and setRunning change the row; the screen calls them
 * from its provider watches.
 */
#include "features/workflow/ui/workflow_toolbar.h"

#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/widgets/button.h"

#include <QHBoxLayout>
#include <QLabel>

WorkflowToolbar::WorkflowToolbar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("workflowToolbar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto *title = new QLabel(QStringLiteral("工作流编辑器"), this);
    title->setObjectName(QStringLiteral("workflowTitle"));
    ui::setTextRole(title, {theme::font::ui(theme::font::kTitle, QFont::DemiBold), theme::palette::textStrong});
    row->addWidget(title);

    m_counts = new QLabel(this);
    m_counts->setObjectName(QStringLiteral("workflowCounts"));
    ui::setTextRole(m_counts, {theme::font::ui(theme::font::kBody), theme::palette::textTertiary});
    row->addWidget(m_counts);
    // The stretch pushes the buttons to the row's right end.
    row->addStretch(1);

    // Each button gets its style, text, leading icon and object name and is appended in call
    // order, so save, load and run read left to right.
    auto addButton = [&](ui::ButtonStyle style, const QString &text, ui::IconName icon, const char *name) {
        auto *button = new ui::Button(style, text, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setLeadingIcon(icon);
        row->addWidget(button);
        return button;
    };
    // Signal-to-signal connections: a click emits the toolbar's request directly, with no handler
    // between.
    connect(addButton(ui::ButtonStyle::outlined, QStringLiteral("保存"), "save_outlined"_icon, "workflowSave"),
            &QAbstractButton::clicked, this, &WorkflowToolbar::saveRequested);
    connect(addButton(ui::ButtonStyle::outlined, QStringLiteral("加载"), "folder_open_outlined"_icon, "workflowLoad"),
            &QAbstractButton::clicked, this, &WorkflowToolbar::loadRequested);
    // Kept in a member because setRunning later changes its busy state.
    m_run = addButton(ui::ButtonStyle::filled, QStringLiteral("运行"), "play_arrow"_icon, "workflowRun");
    connect(m_run, &QAbstractButton::clicked, this, &WorkflowToolbar::runRequested);
    // Fills the label before any graph is watched, so it never shows empty.
    setCounts(0, 0);
}

void WorkflowToolbar::setCounts(qsizetype nodes, qsizetype edges)
{
    // The first arg fills %1 and the second %2: 3 nodes and 2 edges put 3 and 2 in place.
    m_counts->setText(QStringLiteral("节点 %1  连线 %2").arg(nodes).arg(edges));
}

void WorkflowToolbar::setRunning(bool running) { m_run->setBusy(running, QStringLiteral("运行中")); }
