/*
 * Applies a TextRole's font and colour to a label.
 */
#include "ui/look/text_role.h"

#include <QLabel>

namespace ui {

void setTextRole(QLabel *label, const TextRole &role)
{
    label->setFont(role.font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(role.color.css()));
}

} // namespace ui
