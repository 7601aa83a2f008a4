#pragma once
// Opening a screen's faces ahead of it. Each thread opens faces of its own
// (the face, its size and weight: matched, loaded, measured), so a screen's
// are opened on the UI thread, at a time it would otherwise idle: App's entry
// for the first screens' while the engine starts, the root controller for
// the main frame's while the model token's request is on its way.
#include <QFont>
#include <QList>

namespace face_warm_up {

// Opens each of `faces` that this process has not opened this way before.
void open(const QList<QFont> &faces);

} // namespace face_warm_up
