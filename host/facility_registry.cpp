#include "facility_registry.h"

const QStringList &FacilityRegistry::hostOrder()
{
    static const QStringList order = {
        QStringLiteral("drop_target"),        // files dropped on the window
        QStringLiteral("file_selector"),      // file and folder pickers
        QStringLiteral("webview"),            // embedded web view with scripts and handlers
        QStringLiteral("package_info"),       // the application's version information
        QStringLiteral("screen_retriever"),   // display enumeration
        QStringLiteral("shared_preferences"), // the preferences store
        QStringLiteral("sqlite"),             // made available only, nothing registered
        QStringLiteral("tray"),               // tray icon and menu
        QStringLiteral("url_launcher"),       // URL opener
        QStringLiteral("window_manager"),     // window management
    };
    return order;
}

void FacilityRegistry::registerFacility(const QString &name)
{
    m_names.append(name);
    m_pointers.clear();
}

const char *const *FacilityRegistry::cNames()
{
    m_storage.clear();
    for (const QString &n : m_names)
        m_storage.push_back(n.toStdString());
    m_pointers.clear();
    for (const std::string &s : m_storage)
        m_pointers.push_back(s.c_str());
    return m_pointers.data();
}

void registerHostFacilities(FacilityRegistry &registry)
{
    for (const QString &name : FacilityRegistry::hostOrder())
        registry.registerFacility(name);
}
