/*
 * Builds a Qt style sheet from a TextFieldLook: one rule for `selector` sets fill, border,
 * optional radius, side padding and text colour, and when a focus border is set a second rule
 * changes only the border colour under :focus.
 */
#include "ui/look/text_field_style.h"

#include <QStringList>

namespace ui {

QString textFieldStyle(const TextFieldLook &look, const QString &selector)
{
    QString rule = QStringLiteral("background: %1;").arg(look.fill ? look.fill->css() : QStringLiteral("transparent"));
    rule += look.border ? QStringLiteral(" border: 1px solid %1;").arg(look.border->css())
                        : QStringLiteral(" border: none;");
    if (look.radius > 0)
        rule += QStringLiteral(" border-radius: %1px;").arg(look.radius);
    rule += look.sidePadding > 0 ? QStringLiteral(" padding: 0 %1px;").arg(look.sidePadding)
                                 : QStringLiteral(" padding: 0;");
    rule += QStringLiteral(" color: %1;").arg(look.text.css());
    QString sheet = QStringLiteral("%1 { %2 }").arg(selector, rule);
    if (look.focusBorder) {
        QStringList focused;
        // Each comma-separated part gets its own :focus, so "QLineEdit, QTextEdit" yields
        // "QLineEdit:focus, QTextEdit:focus" rather than tagging only the last.
        for (const QString &one : selector.split(QLatin1Char(',')))
            focused << one.trimmed() + QStringLiteral(":focus");
        sheet += QStringLiteral(" %1 { border-color: %2; }")
                     .arg(focused.join(QStringLiteral(", ")), look.focusBorder->css());
    }
    return sheet;
}

} // namespace ui
