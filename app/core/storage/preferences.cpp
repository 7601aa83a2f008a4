#include "core/storage/preferences.h"

#include <QSettings>
#include <memory>

namespace {
// QSettings objects share one cached file per path, so a fresh object per call is cheap.
std::unique_ptr<QSettings> open()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvanta"),
                                       QStringLiteral("Miravel"));
}
} // namespace

QVariant Preferences::value(const QString &key, const QVariant &defaultValue) { return open()->value(key, defaultValue); }

QString Preferences::string(const QString &key, const QString &defaultValue)
{
    return open()->value(key, defaultValue).toString();
}

bool Preferences::boolean(const QString &key, bool defaultValue)
{
    const QVariant v = open()->value(key);
    if (!v.isValid())
        return defaultValue;
    return v.toBool();
}

bool Preferences::contains(const QString &key) { return open()->contains(key); }

void Preferences::setValue(const QString &key, const QVariant &value)
{
    auto s = open();
    s->setValue(key, value);
    s->sync();
}

void Preferences::remove(const QString &key)
{
    auto s = open();
    s->remove(key);
    s->sync();
}

QStringList Preferences::keys() { return open()->allKeys(); }

void Preferences::clear()
{
    auto s = open();
    s->clear();
    s->sync();
}

QString Preferences::filePath() { return open()->fileName(); }

void Preferences::sync() { open()->sync(); }
