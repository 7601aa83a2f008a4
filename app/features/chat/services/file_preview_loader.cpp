/*
 * Reads a file for preview, choosing by name between decoding it as an image and reading at most
 * textCap bytes as strict UTF-8. load runs the same read on the Qt thread pool and awaits it as a
 * coroutine. A path that is not a regular file keeps Kind::Missing; a file that cannot be opened,
 * or is not valid UTF-8, gives Unsupported with empty text.
 */
#include "features/chat/services/file_preview_loader.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {

// How many bytes at the end of `bytes` start a UTF-8 sequence that the cap cut off.
qsizetype cutSequenceLength(const QByteArray &bytes)
{
    // Walks back at most three bytes. Example: text ending in E2 82 (two bytes of a three-byte
    // sequence): back 1 is a continuation byte, back 2 finds lead E2 needing 3 > 2, so 2 bytes are
    // chopped. A complete sequence such as E2 82 AC reaches back 3 with needed 3, not above 3, and
    // returns 0.
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto c = static_cast<unsigned char>(bytes.at(bytes.size() - back));
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        const qsizetype needed = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return needed > back ? back : 0;
    }
    return 0;
}

} // namespace

bool FilePreviewLoader::isImageName(const QString &name)
{
    static const QStringList extensions{QStringLiteral(".png"), QStringLiteral(".jpg"),  QStringLiteral(".jpeg"),
                                        QStringLiteral(".gif"), QStringLiteral(".webp"), QStringLiteral(".bmp")};
    const QString lower = name.toLower();
    return std::any_of(extensions.cbegin(), extensions.cend(),
                       [&lower](const QString &e) { return lower.endsWith(e); });
}

FilePreview FilePreviewLoader::read(const QString &path, const QString &name, qint64 textCap)
{
    FilePreview preview;
    if (!QFileInfo(path).isFile())
        return preview;
    // Chosen by the given name, not by the file's content; a name without one of the listed
    // extensions is read as text.
    if (isImageName(name)) {
        QImageReader reader(path);
        // Applies the orientation stored in the image so the preview is shown upright.
        reader.setAutoTransform(true);
        preview.image = reader.read();
        preview.kind = preview.image.isNull() ? FilePreview::Kind::ImageFailed : FilePreview::Kind::Image;
        return preview;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        preview.kind = FilePreview::Kind::Unsupported;
        return preview;
    }
    // Reading one byte past the cap tells a file of exactly textCap bytes (not truncated) apart
    // from a longer one.
    QByteArray bytes = file.read(textCap + 1);
    if (bytes.size() > textCap) {
        bytes.truncate(textCap);
        bytes.chop(cutSequenceLength(bytes));
        preview.truncated = true;
    }
    // A stateless decoder called once treats an incomplete trailing sequence as an error, hence
    // the chop above. Any invalid byte makes the whole file Unsupported.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    preview.text = decoder.decode(bytes);
    preview.kind = decoder.hasError() ? FilePreview::Kind::Unsupported : FilePreview::Kind::Text;
    if (decoder.hasError())
        preview.text.clear();
    return preview;
}

QCoro::Task<FilePreview> FilePreviewLoader::load(QString path, QString name, qint64 textCap)
{
    // read uses only its arguments and locals (the static extension list is read-only after
    // initialisation), so it can run on a worker thread.
    QFuture<FilePreview> reading = QtConcurrent::run(&FilePreviewLoader::read, path, name, textCap);
    FilePreview preview = co_await reading;
    co_return preview;
}
