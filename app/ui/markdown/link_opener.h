#pragma once
// Opening a link from agent output: only web and mail addresses reach the
// system's URL opener; anything else (file:, javascript:, custom schemes,
// text that is no address at all) is logged as "无效链接: " and ignored. A
// refused open is logged as "无法打开链接: ". The user is shown nothing.
#include <QString>
#include <QUrl>
#include <functional>

namespace link_opener {

enum class Decision {
    Ignore,
    Invalid,
    Open
};

// What a tap on `target` does; `url` receives the address to open.
Decision classify(const QString &target, QUrl *url = nullptr);
void open(const QString &target);

// Tests see the addresses instead of the system opener.
void setOpenerForTesting(std::function<bool(const QUrl &)> opener);

} // namespace link_opener
