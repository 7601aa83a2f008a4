#pragma once
#include <QStringList>
#include <string>
#include <vector>

// The platform facilities the host makes available to App, in the host's order.
class FacilityRegistry {
public:
    static const QStringList &hostOrder();

    void registerFacility(const QString &name);
    const QStringList &names() const { return m_names; }

    // Stable C strings for the host context.
    const char *const *cNames();

private:
    QStringList m_names;
    std::vector<std::string> m_storage;
    std::vector<const char *> m_pointers;
};

// Registers every facility of hostOrder() in turn.
void registerHostFacilities(FacilityRegistry &registry);
