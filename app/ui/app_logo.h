#pragma once
// The application's mark (assets/logo.svg in the resource as :/assets/logo.svg),
// drawn from the vector file at the size it is shown at. Shapes (rounded
// square, circle) are the caller's: the mark fills its whole square.
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace ui {

inline constexpr const char *kAppLogoPath = ":/assets/logo.svg";

// The mark as a `size` x `size` logical-pixel pixmap at `devicePixelRatio`,
// its corners rounded by `cornerRadius` (0: square; size / 2: a circle).
QPixmap appLogo(int size, qreal devicePixelRatio, qreal cornerRadius = 0);

// The mark for the window and the tray, at any size.
QIcon appLogoIcon();

} // namespace ui
