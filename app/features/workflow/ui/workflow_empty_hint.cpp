/*
 * Builds the empty-canvas hint as one column: an icon tile, a heading and a line pointing to the
 * load button. The three parts sit centred horizontally, with no margins or spacing of their own
 * and fixed gaps of 12 and 4 between them.
 */
#include "features/workflow/ui/workflow_empty_hint.h"

#include "ui/look/theme.h"
#include "ui/widgets/icon_tile.h"
#include "ui/widgets/page_parts.h"

#include <QLabel>
#include <QVBoxLayout>

WorkflowEmptyHint::WorkflowEmptyHint(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("workflowEmptyHint"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new ui::IconTile("account_tree_outlined"_icon, theme::palette::textTertiary, 48, 24, this), 0,
                      Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(ui::textLabel(QStringLiteral("画布上还没有节点"), theme::font::kHeading, QFont::DemiBold,
                                    theme::palette::textStrong, this),
                      0, Qt::AlignHCenter);
    column->addSpacing(4);
    QLabel *how = ui::textLabel(QStringLiteral("点击右上角「加载」，打开工作流文件或流程描述即可添加节点"),
                                theme::font::kBody, QFont::Normal, theme::palette::textTertiary, this);
    // Only the explanation line gets an object name; the heading and icon tile have none.
    how->setObjectName(QStringLiteral("workflowEmptyHintText"));
    column->addWidget(how, 0, Qt::AlignHCenter);
}
