/*
 * Walks a widget tree and reports each control that implements OwnLabel, is shown under the root,
 * has a positive width and says its box cuts its label.
 */
#include "ui/widgets/own_label.h"

#include <QWidget>

namespace ui {

QStringList labelsCutUnder(const QWidget *root)
{
    QStringList cut;
    if (!root)
        return cut;
    QList<const QWidget *> widgets{root};
    for (const QWidget *child : root->findChildren<QWidget *>())
        widgets << child;
    for (const QWidget *widget : widgets) {
        const auto *control = dynamic_cast<const OwnLabel *>(widget);
        // A hidden or zero-width control draws nothing, so it cannot show a cut label.
        if (!control || !widget->isVisibleTo(root) || widget->width() <= 0 || !control->cutsOwnLabel())
            continue;
        const QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                            : widget->objectName();
        cut << name + QStringLiteral(": ") + control->ownLabel();
    }
    return cut;
}

} // namespace ui
