/*
 * Keeps the runtime record as an immutable value and moves it to and from a JSON file. empty,
 * withEntry and withSystemDetection each return a changed copy stamped with the current time.
 * toJson and fromJson map that copy to the file's object and keep its key order. load and save
 * read the file and replace it atomically. The field readers take a missing or null field as its
 * default but throw on a wrong type, which load turns into a warning and an empty registry.
 */
#include "services/runtime_bootstrap/runtime_registry.h"

#include "core/logging/app_logger.h"
#include "core/util/user_failure.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>
#include <stdexcept>

namespace {

// The two kinds that binaries always holds: empty() and fromJson add an empty version map for
// either one that is missing.
const QString kKinds[] = {QStringLiteral("python"), QStringLiteral("node")};
// Opening of every save failure message shown to the user; the reason is appended to it.
const QString kUnsaved = QStringLiteral("无法保存运行环境记录，");

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

[[noreturn]] void wrongType(const char *key, const char *expected)
{
    throw std::runtime_error(std::string("\"") + key + "\" is not " + expected);
}

// Missing or null reads as the default; a value of another type fails the read.
QString readText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return QString();
    if (!it->is_string())
        wrongType(key, "a text");
    return json::toQString(it->get_ref<const std::string &>());
}

// Integers are taken as they are. A float is cut toward zero, so 3.9 gives 3 and -3.9 gives -3.
// Infinity, NaN and any non-number throw, and because wrongType never returns, no final return is
// needed.
qint64 readInteger(const Json &object, const char *key, qint64 fallback)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_number_float()) {
        const double v = it->get<double>();
        if (!std::isfinite(v))
            wrongType(key, "a finite number");
        return static_cast<qint64>(std::trunc(v));
    }
    wrongType(key, "a number");
}

bool readBool(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return false;
    if (!it->is_boolean())
        wrongType(key, "a boolean");
    return it->get<bool>();
}

} // namespace

RuntimeRegistry RuntimeRegistry::empty()
{
    RuntimeRegistry r;
    r.lastUpdated = nowMs();
    for (const QString &kind : kKinds)
        r.binaries.set(kind, VersionMap());
    return r;
}

std::optional<RuntimeRegistryEntry> RuntimeRegistry::entryFor(const QString &kind, const QString &version) const
{
    const VersionMap *versions = binaries.find(kind);
    if (!versions)
        return std::nullopt;
    const RuntimeRegistryEntry *entry = versions->find(version);
    return entry ? std::optional<RuntimeRegistryEntry>(*entry) : std::nullopt;
}

RuntimeRegistry RuntimeRegistry::withEntry(const RuntimeRegistryEntry &entry, const QString &kind,
                                           const QString &version) const
{
    RuntimeRegistry copy = *this;
    // The kind's existing versions are copied, or an empty map is started for a new kind. set then
    // replaces an existing version in place or appends a new one, so the file's order is kept.
    VersionMap versions = binaries.find(kind) ? *binaries.find(kind) : VersionMap();
    versions.set(version, entry);
    copy.binaries.set(kind, std::move(versions));
    copy.lastUpdated = nowMs();
    return copy;
}

RuntimeRegistry RuntimeRegistry::withSystemDetection(const RuntimeDetectionCacheEntry &entry, const QString &kind) const
{
    RuntimeRegistry copy = *this;
    copy.systemDetectionCache.set(kind, entry);
    copy.lastUpdated = nowMs();
    return copy;
}

Json RuntimeRegistry::toJson() const
{
    Json out = Json::object();
    out["version"] = version;
    out["lastUpdated"] = lastUpdated;
    Json bins = Json::object();
    // Kinds and versions are written in the maps' insertion order, which is the order fromJson
    // read them in, so a load followed by a save keeps the file's layout.
    for (const auto &[kind, versions] : binaries.items()) {
        Json perVersion = Json::object();
        for (const auto &[ver, e] : versions.items()) {
            Json entry = Json::object();
            entry["source"] = json::toStd(e.source);
            entry["executablePath"] = json::toStd(e.executablePath);
            entry["installPath"] = json::toStd(e.installPath);
            entry["installedAt"] = e.installedAt;
            entry["verified"] = e.verified;
            perVersion[json::toStd(ver)] = std::move(entry);
        }
        bins[json::toStd(kind)] = std::move(perVersion);
    }
    out["binaries"] = std::move(bins);
    Json cache = Json::object();
    for (const auto &[kind, d] : systemDetectionCache.items()) {
        Json entry = Json::object();
        entry["path"] = json::toStd(d.path);
        entry["version"] = json::toStd(d.version);
        entry["detectedAt"] = d.detectedAt;
        cache[json::toStd(kind)] = std::move(entry);
    }
    out["systemDetectionCache"] = std::move(cache);
    return out;
}

RuntimeRegistry RuntimeRegistry::fromJson(const Json &object)
{
    RuntimeRegistry r;
    // A file without "version" reads as 1, and one without "lastUpdated" reads as 0. Both go
    // through readInteger, so a text value in either field throws.
    r.version = static_cast<int>(readInteger(object, "version", 1));
    r.lastUpdated = readInteger(object, "lastUpdated", 0);

    const auto bins = object.find("binaries");
    if (bins != object.end() && bins->is_object()) {
        for (auto kindIt = bins->begin(); kindIt != bins->end(); ++kindIt) {
            // A kind or version whose value is not an object is dropped silently. A wrong-typed
            // field inside an object throws instead and fails the whole read.
            if (!kindIt->is_object())
                continue;
            VersionMap versions;
            for (auto verIt = kindIt->begin(); verIt != kindIt->end(); ++verIt) {
                if (!verIt->is_object())
                    continue;
                RuntimeRegistryEntry e;
                e.source = readText(*verIt, "source");
                e.executablePath = readText(*verIt, "executablePath");
                e.installPath = readText(*verIt, "installPath");
                e.installedAt = readInteger(*verIt, "installedAt", 0);
                e.verified = readBool(*verIt, "verified");
                versions.set(json::toQString(verIt.key()), std::move(e));
            }
            r.binaries.set(json::toQString(kindIt.key()), std::move(versions));
        }
    }
    // python and node are appended after whatever kinds the file held, so their maps exist even
    // for a file that listed neither.
    for (const QString &kind : kKinds)
        if (!r.binaries.find(kind))
            r.binaries.set(kind, VersionMap());

    const auto cache = object.find("systemDetectionCache");
    if (cache != object.end() && cache->is_object()) {
        for (auto it = cache->begin(); it != cache->end(); ++it) {
            if (!it->is_object())
                continue;
            RuntimeDetectionCacheEntry d;
            d.path = readText(*it, "path");
            d.version = readText(*it, "version");
            d.detectedAt = readInteger(*it, "detectedAt", 0);
            r.systemDetectionCache.set(json::toQString(it.key()), std::move(d));
        }
    }
    return r;
}

RuntimeRegistry RuntimeRegistry::load(const QString &path)
{
    QFile file(path);
    // A missing file gives an empty registry with no warning.
    if (!file.exists())
        return empty();
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const QByteArray content = file.readAll();
        // Blank content, and valid JSON that is not an object, also give an empty registry without
        // a warning. Only an open failure, malformed JSON or a wrong-typed field reach the catch
        // and log one.
        if (content.trimmed().isEmpty())
            return empty();
        const std::optional<Json> parsed = json::parse(content);
        if (!parsed)
            throw std::runtime_error("malformed JSON");
        if (!parsed->is_object())
            return empty();
        return fromJson(*parsed);
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("Failed to read runtime registry: %1").arg(QString::fromUtf8(e.what())));
        return empty();
    }
}

void RuntimeRegistry::save(const RuntimeRegistry &registry, const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw UserFacingError(kUnsaved + QStringLiteral("请检查磁盘空间和文件夹权限后重试"),
                              QStringLiteral("Cannot create folder %1").arg(folder).toStdString());
    const QByteArray bytes = json::dump(registry.toJson(), 2);
    // Each start saves the record: the same bytes are not written again (the
    // write waits for the disk).
    if (QFile stored(path);
        stored.open(QIODevice::ReadOnly) && stored.size() == bytes.size() && stored.readAll() == bytes)
        return;
    // Written to a temporary file and renamed over the old one, so a reader never sees half a file.
    QSaveFile file(path);
    // The error is built only when needed, so errorString describes the failure that has just
    // happened.
    const auto failed = [&] {
        return UserFacingError(kUnsaved + user_failure::forWrite(file),
                               QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
    };
    if (!file.open(QIODevice::WriteOnly))
        throw failed();
    file.write(bytes);
    // The write's result is not checked on its own: QSaveFile makes commit fail after a write
    // error and keeps the old file.
    if (!file.commit())
        throw failed();
}
