#pragma once
// Reads a file for the right sidebar's preview off the UI thread: an image
// decoded, or text read as UTF-8 up to a cap, so a huge file never stalls the
// window.
#include <QImage>
#include <QString>
#include <qcoro/qcorotask.h>

struct FilePreview {
    enum class Kind {
        Missing,
        Image,
        ImageFailed,
        Text,
        Unsupported
    };
    Kind kind = Kind::Missing;
    QImage image;
    QString text;
    bool truncated = false; // the text is the first kPreviewTextCap bytes only
};

class FilePreviewLoader {
public:
    static constexpr qint64 kPreviewTextCap = 1024 * 1024;

    // Image names end in .png .jpg .jpeg .gif .webp .bmp (any case).
    static bool isImageName(const QString &name);
    // Decides and reads at once (any thread).
    static FilePreview read(const QString &path, const QString &name, qint64 textCap = kPreviewTextCap);
    // The same on a worker thread.
    static QCoro::Task<FilePreview> load(QString path, QString name, qint64 textCap = kPreviewTextCap);
};
