#include "core/storage/preferences.h"

#include "core/storage/private_files.h"

#include <QSettings>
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

// The batch's settings, or a fresh object: QSettings objects share one cached
// file per path, so a fresh object per call is cheap.
class Settings {
public:
    Settings() : m_owned(g_batch ? nullptr : makeSettings()) {}
    QSettings *operator->() const { return m_owned ? m_owned.get() : g_batch.get(); }
    // Outside a batch every write reaches the disk at once.
    void written() const
    {
        if (m_owned)
            m_owned->sync();
    }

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
        g_batch->sync();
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

void Preferences::setValue(const QString &key, const QVariant &value)
{
    const Settings s = open();
    s->setValue(key, value);
    s.written();
}

void Preferences::remove(const QString &key)
{
    const Settings s = open();
    s->remove(key);
    s.written();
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
