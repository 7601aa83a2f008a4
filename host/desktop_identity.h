#pragma once
// How the desktop recognises the running program: the application name is the
// window class (the desktop entry's StartupWMClass), the desktop file name is
// the entry's id (the window's app id on Wayland, the icon's theme name).
#include <QString>

namespace desktop_identity {

QString applicationName();
QString organizationName();
QString desktopFileName();

// Sets all three on the running application; call right after constructing it.
void apply();

} // namespace desktop_identity
