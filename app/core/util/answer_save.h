#pragma once
// Stores what a dialog answers before the dialog closes, so a failed write
// leaves the dialog open with what the user typed.
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

// True once `answer` is stored; false when it could not be: the failure was
// logged and shown to the user, and the dialog stays open.
template <typename T>
using AnswerSave = std::function<QCoro::Task<bool>(T answer)>;

// Shows a failure to the user (the snack bar).
using FailureSink = std::function<void(QString message)>;
