#pragma once
// The feedback feature's face to the others: they open its dialog and know
// nothing of the widget.
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

// Shows the feedback dialog over `parent`'s window; ends when it closes.
// `workspaceDir`: the folder whose engine session logs may be attached.
QCoro::Task<> showFeedbackDialog(QWidget *parent, std::optional<QString> workspaceDir);
