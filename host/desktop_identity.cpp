/*
 * Supplies the program's name, organisation and desktop entry id from build-time macros, and sets
 * all three on the running application.
 */
#include "desktop_identity.h"

#include <QGuiApplication>

namespace desktop_identity {

QString applicationName() { return QStringLiteral(ORVANTA_APP_NAME); }
QString organizationName() { return QStringLiteral(ORVANTA_ORGANIZATION); }
QString desktopFileName() { return QStringLiteral(ORVANTA_APP_ID); }

void apply()
{
    QGuiApplication::setApplicationName(applicationName());
    QGuiApplication::setOrganizationName(organizationName());
    QGuiApplication::setDesktopFileName(desktopFileName());
}

} // namespace desktop_identity
