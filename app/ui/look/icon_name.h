#pragma once
// The name of a Material icon, written where it is used as a literal:
//
//     ui::icon("gavel_outlined"_icon, theme::resultCard::legalConsult)
//
// The build collects every "..."_icon literal under app/ and compiles those
// icons into the resource :/icons/<name>.svg; a name the icon package lacks
// fails the build. Names follow the icon set: "<name>" is the filled style,
// "<name>_outlined", "<name>_rounded" and "<name>_sharp" the other styles.
// assets/material-icons/aliases.txt maps the few names the package lacks.
#include <QLatin1String>
#include <QString>
#include <cstddef>

namespace ui {

class IconName {
public:
    QString toString() const { return QString::fromLatin1(m_name, qsizetype(m_size)); }
    QLatin1String latin1() const { return QLatin1String(m_name, qsizetype(m_size)); }
    // The icon's file in the resource.
    QString resourcePath() const { return QStringLiteral(":/icons/") + toString() + QStringLiteral(".svg"); }

    friend bool operator==(const IconName &a, const IconName &b) { return a.latin1() == b.latin1(); }

private:
    friend consteval IconName iconLiteral(const char *name, std::size_t size);
    constexpr IconName(const char *name, std::size_t size) : m_name(name), m_size(size) {}

    const char *m_name;
    std::size_t m_size;
};

// Only lower-case letters, digits and '_' make a name (what the build looks for).
consteval IconName iconLiteral(const char *name, std::size_t size)
{
    if (size == 0)
        throw "empty icon name";
    for (std::size_t i = 0; i < size; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            throw "icon names are lower-case letters, digits and '_'";
    }
    return IconName(name, size);
}

} // namespace ui

consteval ui::IconName operator""_icon(const char *name, std::size_t size) { return ui::iconLiteral(name, size); }
