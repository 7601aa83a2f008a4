#pragma once
// The main frame's calls for tests that are not about them: none reaches a
// service, nothing is newer, version "1.0.0".
#include "screens/main_navigation/main_navigation_controller.h"

namespace testsupport {

inline MainNavigationServices quietNavigationServices()
{
    MainNavigationServices s;
    s.fetchUserInfo = []() -> QCoro::Task<Json> { co_return Json::object(); };
    s.isNewerVersion = [](QString, QString) { return false; };
    s.checkForUpdate = [](bool) -> QCoro::Task<> { co_return; };
    s.reportVersion = [](QString) -> QCoro::Task<> { co_return; };
    s.appVersion = [] { return QStringLiteral("1.0.0"); };
    s.logOut = []() -> QCoro::Task<> { co_return; };
    return s;
}

} // namespace testsupport
