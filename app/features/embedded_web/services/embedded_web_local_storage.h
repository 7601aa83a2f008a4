#pragma once
// The local-storage items every embedded web page gets before its own
// scripts run: the login, the signed-in user and the page's source.
#include "features/embedded_web/services/embedded_web_scripts.h"

#include <qcoro/qcorotask.h>

namespace embedded_web {

// "token" ("<type> <token>", when both are non-empty), "user" (when the stored
// user info is an object whose "data" is an object) and "source", in that order.
LocalStorageItems defaultLocalStorageItems(const QString &tokenType, const QString &token, const QString &userInfoText);

// The default items that hold the login ("token", "user"): removed from a
// page's storage when they are not set.
QStringList loginLocalStorageKeys();

// The same items from the preferences and the credential store; a store that
// cannot be read counts as no login.
QCoro::Task<LocalStorageItems> readDefaultLocalStorageItems();

} // namespace embedded_web
