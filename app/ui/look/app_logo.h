#pragma once
// The application's mark (assets/logo.svg in the resource as :/assets/logo.svg),
// drawn from the vector file at the size it is shown at. Shapes (rounded
// square, circle) are the caller's: the mark fills its whole square.
#include "core/config/app_assets.h"

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QString>

namespace ui {

using app_assets::kAppLogoPath;

// The mark as a `size` x `size` logical-pixel pixmap at `devicePixelRatio`,
// its corners rounded by `cornerRadius` (0: square; size / 2: a circle).
QPixmap appLogo(int size, qreal devicePixelRatio, qreal cornerRadius = 0);

// The mark for the window and the tray, at any size.
QIcon appLogoIcon();
// The same in two halves: its pictures, which any thread may draw (the
// window's icon is drawn off the UI thread at start), and the icon made of
// them, on the UI thread.
QList<QImage> appLogoIconImages();
QIcon appLogoIcon(const QList<QImage> &images);

} // namespace ui
