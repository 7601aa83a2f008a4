/*
 * Buffers log lines in memory and writes them to the current file in the folder only when flush,
 * checkSize or the destructor runs, all under one mutex so any thread may call in. start creates
 * the folder and opens the file; a later flush reopens it if it is closed. checkSize renames an
 * oversized current file to a timestamped name, prunes the oldest rotated files and opens a fresh
 * current file. Open, write, rename and delete failures are reported on stderr.
 */
#include "core/logging/log_file_output.h"

#include "core/storage/private_files.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>

LogFileOutput::LogFileOutput(QString folder) : m_folder(std::move(folder)) {}

// Buffered lines are written out before closing, so lines appended since the last flush are kept.
LogFileOutput::~LogFileOutput()
{
    std::lock_guard lock(m_mutex);
    flushLocked();
    m_file.close();
}

QString LogFileOutput::currentFilePath() const { return QDir(m_folder).filePath(QLatin1String(kCurrentFileName)); }

void LogFileOutput::start()
{
    std::lock_guard lock(m_mutex);
    private_files::makeFolder(m_folder);
    openLocked();
}

void LogFileOutput::openLocked()
{
    m_file.close();
    m_file.setFileName(currentFilePath());
    // When the open fails the file stays closed, and the next non-empty flush tries to open it
    // again.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        std::fprintf(stderr, "[Logger] 无法打开日志文件: %s\n", qPrintable(m_file.errorString()));
}

void LogFileOutput::append(const QString &line)
{
    std::lock_guard lock(m_mutex);
    m_buffer.append(line);
}

void LogFileOutput::flush()
{
    std::lock_guard lock(m_mutex);
    flushLocked();
}

void LogFileOutput::flushLocked()
{
    if (m_buffer.isEmpty())
        return;
    if (!m_file.isOpen())
        openLocked();
    if (m_file.isOpen()) {
        QByteArray bytes;
        for (const QString &line : std::as_const(m_buffer)) {
            bytes += line.toUtf8();
            bytes += '\n';
        }
        if (m_file.write(bytes) != bytes.size())
            std::fprintf(stderr, "[Logger] 写入日志文件失败: %s\n", qPrintable(m_file.errorString()));
        m_file.flush();
    }
    // The buffer is cleared even when the file could not be opened or the write came up short, so
    // those lines are dropped rather than held.
    m_buffer.clear();
}

QString LogFileOutput::rotatedFileName(const QDateTime &t)
{
    const QDate d = t.date();
    const QTime tm = t.time();
    return QStringLiteral("%1-%2-%3-%4-%5-%6-%7.log")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(tm.hour(), 2, 10, QLatin1Char('0'))
        .arg(tm.minute(), 2, 10, QLatin1Char('0'))
        .arg(tm.second(), 2, 10, QLatin1Char('0'))
        .arg(tm.msec(), 3, 10, QLatin1Char('0'));
}

void LogFileOutput::checkSize()
{
    std::lock_guard lock(m_mutex);
    const QString current = currentFilePath();
    const QFileInfo info(current);
    // A missing file, or one of exactly kMaxBytes or less, is left alone.
    if (!info.exists() || info.size() <= kMaxBytes)
        return;
    flushLocked();
    m_file.close();
    const QString target = QDir(m_folder).filePath(rotatedFileName(QDateTime::currentDateTime()));
    // When the rename fails, the same current file is reopened and keeps growing until a later
    // checkSize succeeds.
    if (!QFile::rename(current, target)) {
        std::fprintf(stderr, "[Logger] 日志轮转失败: %s\n", qPrintable(target));
        openLocked();
        return;
    }
    deleteOldRotatedLocked();
    openLocked();
}

void LogFileOutput::deleteOldRotatedLocked()
{
    QDir dir(m_folder);
    QFileInfoList rotated;
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
        if (fi.fileName() != QLatin1String(kCurrentFileName))
            rotated.append(fi);
    }
    if (rotated.size() <= kKeptRotatedFiles)
        return;
    // Sorted oldest first by modification time, so the first `excess` entries go. Example: 7 other
    // files with 5 kept removes the 2 oldest.
    std::sort(rotated.begin(), rotated.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.lastModified() < b.lastModified(); });
    const qsizetype excess = rotated.size() - kKeptRotatedFiles;
    for (qsizetype i = 0; i < excess; ++i) {
        if (!QFile::remove(rotated.at(i).absoluteFilePath()))
            std::fprintf(stderr, "[Logger] 无法删除旧日志: %s\n", qPrintable(rotated.at(i).fileName()));
    }
}
