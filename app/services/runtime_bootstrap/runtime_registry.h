#pragma once
// The record of installed managed runtimes and detected system runtimes, kept
// in <base>/binaries/.cache/registry.json. Immutable: every change is a copy.
#include "core/util/json.h"

#include <QString>
#include <optional>
#include <utility>
#include <vector>

struct RuntimeRegistryEntry {
    QString source; // "managed"
    QString executablePath;
    QString installPath;
    qint64 installedAt = 0; // epoch ms
    bool verified = false;

    bool operator==(const RuntimeRegistryEntry &) const = default;
};

struct RuntimeDetectionCacheEntry {
    QString path;
    QString version;
    qint64 detectedAt = 0; // epoch ms

    bool operator==(const RuntimeDetectionCacheEntry &) const = default;
};

// A map that keeps the order in which keys first appeared (the file's order).
template <typename V>
class RuntimeOrderedMap {
public:
    const V *find(const QString &key) const
    {
        for (const auto &item : m_items)
            if (item.first == key)
                return &item.second;
        return nullptr;
    }
    V *find(const QString &key)
    {
        for (auto &item : m_items)
            if (item.first == key)
                return &item.second;
        return nullptr;
    }
    void set(const QString &key, V value)
    {
        if (V *existing = find(key))
            *existing = std::move(value);
        else
            m_items.emplace_back(key, std::move(value));
    }
    const std::vector<std::pair<QString, V>> &items() const { return m_items; }
    bool operator==(const RuntimeOrderedMap &) const = default;

private:
    std::vector<std::pair<QString, V>> m_items;
};

class RuntimeRegistry {
public:
    using VersionMap = RuntimeOrderedMap<RuntimeRegistryEntry>;

    int version = 1;
    qint64 lastUpdated = 0;
    RuntimeOrderedMap<VersionMap> binaries;
    RuntimeOrderedMap<RuntimeDetectionCacheEntry> systemDetectionCache;

    // Version 1, now, an empty map for "python" and one for "node", no detections.
    static RuntimeRegistry empty();

    std::optional<RuntimeRegistryEntry> entryFor(const QString &kind, const QString &version) const;
    RuntimeRegistry withEntry(const RuntimeRegistryEntry &entry, const QString &kind, const QString &version) const;
    RuntimeRegistry withSystemDetection(const RuntimeDetectionCacheEntry &entry, const QString &kind) const;

    Json toJson() const;
    // Lenient read of the file's object; throws std::runtime_error on a value of the wrong type.
    static RuntimeRegistry fromJson(const Json &object);

    // Missing, blank, malformed or unreadable file: a warning and an empty registry.
    static RuntimeRegistry load(const QString &path);
    // Creates the folder and replaces the file atomically; throws UserFacingError on failure.
    static void save(const RuntimeRegistry &registry, const QString &path);
};
