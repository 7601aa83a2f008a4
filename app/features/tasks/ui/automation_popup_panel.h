#pragma once
// The task dialog's small pop-ups (frequency, time): a panel laid over the
// window at a given place on a light barrier, awaited as a task. It ends with
// the value the panel chose, or nothing after a click outside it, Escape, or
// the window going away. No nested event loop runs.
#include <QPoint>
#include <QString>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class AutomationPopupPanel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

Q_SIGNALS:
    // Closes the pop-up with `value`.
    void chosen(const QString &value);
};

// Shows `panel` (taking it) over `anchor`'s window, its top-left corner at
// `topLeft` in the window. The layer is named by `barrierLabel`.
QCoro::Task<std::optional<QString>> openAutomationPopup(QWidget *anchor, AutomationPopupPanel *panel, QPoint topLeft,
                                                        QString barrierLabel);
