#pragma once
// The live embedded web views of the process. A view is registered when it
// is created and leaves the registry when it is destroyed.
#include "core/state/provider.h"

#include <QList>
#include <QObject>

class QWebEnginePage;

class EmbeddedWebViewRegistry {
public:
    static EmbeddedWebViewRegistry &instance();

    void registerPage(QWebEnginePage *page);
    void unregisterPage(QWebEnginePage *page);
    QList<QWebEnginePage *> pages() const { return m_pages; }

private:
    EmbeddedWebViewRegistry() = default;

    QList<QWebEnginePage *> m_pages;
};

// The process's one registry, for the web screens.
ServiceProvider<EmbeddedWebViewRegistry> &embeddedWebViewRegistryProvider();
