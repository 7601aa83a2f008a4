#pragma once
#include "core/storage/preference_keys.h"

#include <QString>
#include <QStringList>
#include <QVariant>

// The preferences store. Secrets never go here: see SecretStore. The keys and
// their types are in core/storage/preference_keys.h; read and write them with
// get/set. A write answers whether it reached the disk: one that did not
// still holds for this run (reads see it) and is tried again with the next.
class Preferences {
public:
    // What the user reads after an action's prefix when its setting was not saved.
    static inline const QString kNotSavedText =
        QStringLiteral("设置文件无法写入，请检查磁盘空间和用户目录的读写权限后重试");

    // The stored value, or `defaultValue` when none is stored.
    template <typename T>
    static T get(const PreferenceKey<T> &key, const T &defaultValue = T{})
    {
        const QVariant stored = value(key.key());
        return stored.isValid() ? stored.value<T>() : defaultValue;
    }
    // False when the write did not reach the disk (logged); true inside a Batch.
    template <typename T>
    static bool set(const PreferenceKey<T> &key, const T &newValue)
    {
        return setValue(key.key(), QVariant::fromValue(newValue));
    }
    template <typename T>
    static bool contains(const PreferenceKey<T> &key)
    {
        return contains(key.key());
    }
    template <typename T>
    static bool remove(const PreferenceKey<T> &key)
    {
        return remove(key.key());
    }

    // Untyped access (keys outside the table: tests, clean-up).
    static QVariant value(const QString &key, const QVariant &defaultValue = {});
    static QString string(const QString &key, const QString &defaultValue = {});
    static bool boolean(const QString &key, bool defaultValue = false);
    static bool contains(const QString &key);
    static bool setValue(const QString &key, const QVariant &value);
    static bool remove(const QString &key);
    static QStringList keys();
    // Removes every stored preference.
    static void clear();
    // Path of the backing file (tests check what reached the disk).
    static QString filePath();
    static void sync();

    // Writes made while a Batch lives reach the disk together when the
    // outermost one ends (each write on its own rewrites and flushes the
    // whole file); reads see them at once. It gathers the writes of the
    // thread that opened it only; never held across a suspension.
    class Batch {
    public:
        Batch();
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;
    };
};
