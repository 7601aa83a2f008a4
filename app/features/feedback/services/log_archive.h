#pragma once
// Packs an engine session-log folder into a ZIP archive for a feedback report.
#include <QDateTime>
#include <QString>
#include <qcoro/qcorotask.h>

// Writes <temp>/<folder name>_<ms>.zip with every file and subfolder below
// `dir` (entries relative to it, "/" separated, folders ending in "/", file
// mode and modification time kept). Symbolic links and files with more than
// one name (hard links) are left out and a folder that is itself a link is
// refused, so nothing outside the folder is packed and no link loop is
// followed. The archive is created new, readable by its owner only. Runs on a
// worker thread; throws std::runtime_error (leaving no partial archive) when
// it cannot be written.
QCoro::Task<QString> zipLogDirectory(QString dir, qint64 nowMs = QDateTime::currentMSecsSinceEpoch());
