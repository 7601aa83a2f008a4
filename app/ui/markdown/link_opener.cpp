/*
 * Decides whether a link target may be opened and opens it through QDesktopServices, or through a
 * function that tests install in its place. Each refused or failed target is logged.
 */
#include "ui/markdown/link_opener.h"

#include "core/logging/app_logger.h"

#include <QDesktopServices>

namespace link_opener {

namespace {

std::function<bool(const QUrl &)> &testOpener()
{
    // A function-local static, so it exists before its first use; it stays empty until a test sets
    // it.
    static std::function<bool(const QUrl &)> opener;
    return opener;
}

} // namespace

Decision classify(const QString &target, QUrl *url)
{
    const QString trimmed = target.trimmed();
    if (trimmed.isEmpty())
        return Decision::Ignore;
    const QUrl parsed(trimmed, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    // A web link needs a host and a mail link a non-empty path, so "https:" or "mailto:" alone is
    // Invalid.
    const bool web = (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !parsed.host().isEmpty();
    const bool mail = scheme == QLatin1String("mailto") && !parsed.path().isEmpty();
    if (!parsed.isValid() || !(web || mail))
        return Decision::Invalid;
    if (url)
        *url = parsed;
    return Decision::Open;
}

void open(const QString &target)
{
    QUrl url;
    switch (classify(target, &url)) {
    case Decision::Ignore:
        return;
    case Decision::Invalid:
        logger::error(QStringLiteral("无效链接: ") + target);
        return;
    case Decision::Open:
        break;
    }
    const bool opened = testOpener() ? testOpener()(url) : QDesktopServices::openUrl(url);
    if (!opened)
        logger::error(QStringLiteral("无法打开链接: ") + target);
}

void setOpenerForTesting(std::function<bool(const QUrl &)> opener) { testOpener() = std::move(opener); }

} // namespace link_opener
