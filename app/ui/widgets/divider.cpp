/*
 * Returns a plain QWidget 1 px high; WA_StyledBackground lets its style-sheet background paint the
 * colour.
 */
#include "ui/widgets/divider.h"

#include <QWidget>

namespace ui {

QWidget *horizontalDivider(QWidget *parent, theme::Color colour)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(colour.css()));
    return line;
}

} // namespace ui
