/*
 * Starts from the style sheet the role sets, then appends one declaration for each box member that
 * is set, in the order fill, border, radius, padding, and writes the sheet back.
 */
#include "ui/widgets/text_box.h"

#include <QLabel>

namespace ui {

void setTextRole(QLabel *label, const TextRole &role, const TextBox &box)
{
    setTextRole(label, role);
    QString sheet = label->styleSheet();
    if (box.fill)
        sheet += QStringLiteral(" background: %1;").arg(box.fill->css());
    if (box.border)
        sheet += QStringLiteral(" border: 1px solid %1;").arg(box.border->css());
    if (box.radius > 0)
        sheet += QStringLiteral(" border-radius: %1px;").arg(box.radius);
    if (!box.padding.isNull()) {
        const QMargins &p = box.padding;
        sheet +=
            QStringLiteral(" padding: %1px %2px %3px %4px;").arg(p.top()).arg(p.right()).arg(p.bottom()).arg(p.left());
    }
    label->setStyleSheet(sheet);
}

} // namespace ui
