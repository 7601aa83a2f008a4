#pragma once
// Opening a screen's faces ahead of it. Each thread opens faces of its own
// (the face, its size and weight: matched, loaded, measured), so a screen's
// are opened on the UI thread; the root controller does it while a request
// it has just sent is on its way, time the UI thread would otherwise idle.
#include <QFont>
#include <QList>

namespace face_warm_up {

// Opens each of `faces` that this process has not opened this way before.
void open(const QList<QFont> &faces);

} // namespace face_warm_up
