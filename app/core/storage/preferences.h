#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>

// The preferences store (plain keys). Secrets never go here: see SecretStore.
class Preferences {
public:
    static QVariant value(const QString &key, const QVariant &defaultValue = {});
    static QString string(const QString &key, const QString &defaultValue = {});
    static bool boolean(const QString &key, bool defaultValue = false);
    static bool contains(const QString &key);
    static void setValue(const QString &key, const QVariant &value);
    static void remove(const QString &key);
    static QStringList keys();
    // Removes every stored preference.
    static void clear();
    // Path of the backing file (tests check what reached the disk).
    static QString filePath();
    static void sync();
};
