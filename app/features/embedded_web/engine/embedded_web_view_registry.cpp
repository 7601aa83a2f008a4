/*
 * Keeps the process's web pages in one function-local static list, reached through a provider.
 * Each page is added once and leaves the list when unregistered or destroyed.
 */
#include "features/embedded_web/engine/embedded_web_view_registry.h"

#include <QtWebEngineCore/QWebEnginePage>

EmbeddedWebViewRegistry &EmbeddedWebViewRegistry::instance()
{
    static EmbeddedWebViewRegistry registry;
    return registry;
}

ORVANTA_PROVIDER(ServiceProvider<EmbeddedWebViewRegistry>, embeddedWebViewRegistryProvider,
                 &EmbeddedWebViewRegistry::instance())

void EmbeddedWebViewRegistry::registerPage(QWebEnginePage *page)
{
    // Null pages and pages already listed are ignored, so each page appears and connects at most
    // once.
    if (!page || m_pages.contains(page))
        return;
    m_pages.append(page);
    // A page destroyed without being unregistered still leaves.
    QObject::connect(page, &QObject::destroyed, [page] { instance().unregisterPage(page); });
}

void EmbeddedWebViewRegistry::unregisterPage(QWebEnginePage *page) { m_pages.removeAll(page); }
