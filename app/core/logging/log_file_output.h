#pragma once
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <mutex>

// The rotating client log file: buffered lines appended to "client.log", which
// is renamed to a timestamped file once it grows past the size limit; only the
// newest rotated files are kept. Safe to call from any thread.
class LogFileOutput {
public:
    static constexpr qint64 kMaxBytes = 2097152;
    static constexpr int kKeptRotatedFiles = 5;
    static constexpr const char *kCurrentFileName = "client.log";

    explicit LogFileOutput(QString folder);
    ~LogFileOutput();

    QString folder() const { return m_folder; }
    QString currentFilePath() const;

    // Creates the folder and opens the current file for appending.
    void start();
    void append(const QString &line);
    void flush();
    // Rotates the current file when it is larger than kMaxBytes.
    void checkSize();

    // "YYYY-MM-DD-HH-MM-SS-mmm.log" of a local time.
    static QString rotatedFileName(const QDateTime &localTime);

private:
    void openLocked();
    void flushLocked();
    void deleteOldRotatedLocked();

    QString m_folder;
    std::mutex m_mutex;
    QFile m_file;
    QStringList m_buffer;
};
