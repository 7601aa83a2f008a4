#include "core/storage/preferences.h"

#include "core/logging/app_logger.h"
#include "core/storage/private_files.h"

#include <QSettings>
#include <atomic>
#include <memory>

namespace {

std::unique_ptr<QSettings> makeSettings()
{
    auto settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvanta"),
                                                QStringLiteral("Miravel"));
    // It holds the phone number: made user-only before the first write
    // creates it with the umask's mode (a rewrite keeps the file's mode).
    private_files::prepareFile(settings->fileName());
    return settings;
}

// The open batch's settings, which hold its writes until it ends. One per
// thread: a batch gathers the writes of the thread that opened it, and the
// cases' worker thread reads and writes preferences while the UI thread may
// have one open.
thread_local std::unique_ptr<QSettings> g_batch;
thread_local int g_batchDepth = 0;

// Whether the last write failed, so a file that stays unwritable is logged
// once, not at every write (the window's frame is saved as it moves).
std::atomic<bool> g_failing{false};

// Writes what `settings` holds to the disk; false (logged) when it could not.
bool flush(QSettings &settings)
{
    settings.sync();
    const bool written = settings.status() == QSettings::NoError;
    if (!written && !g_failing.exchange(true))
        AppLogger::warning(QStringLiteral("[Preferences] 设置写入失败: ") + settings.fileName(),
                           QStringLiteral("QSettings status %1").arg(int(settings.status())));
    else if (written && g_failing.exchange(false))
        AppLogger::info(QStringLiteral("[Preferences] 设置写入恢复"));
    return written;
}

// The batch's settings, or a fresh object: QSettings objects share one cached
// file per path, so a fresh object per call is cheap.
class Settings {
public:
    Settings() : m_owned(g_batch ? nullptr : makeSettings()) {}
    QSettings *operator->() const { return m_owned ? m_owned.get() : g_batch.get(); }
    // Outside a batch every write reaches the disk at once: false when it did not.
    bool written() const { return !m_owned || flush(*m_owned); }

private:
    std::unique_ptr<QSettings> m_owned;
};

Settings open() { return Settings(); }

} // namespace

Preferences::Batch::Batch()
{
    if (g_batchDepth++ == 0)
        g_batch = makeSettings();
}

Preferences::Batch::~Batch()
{
    if (--g_batchDepth == 0) {
        flush(*g_batch);
        g_batch.reset();
    }
}

QVariant Preferences::value(const QString &key, const QVariant &defaultValue)
{
    return open()->value(key, defaultValue);
}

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

bool Preferences::setValue(const QString &key, const QVariant &value)
{
    const Settings s = open();
    s->setValue(key, value);
    return s.written();
}

bool Preferences::remove(const QString &key)
{
    const Settings s = open();
    s->remove(key);
    return s.written();
}

QStringList Preferences::keys() { return open()->allKeys(); }

void Preferences::clear()
{
    const Settings s = open();
    s->clear();
    s.written();
}

QString Preferences::filePath() { return open()->fileName(); }

void Preferences::sync() { open()->sync(); }
