#pragma once
// The body of a multipart form as a seekable device of a fixed size, so the
// network stack streams it with an exact Content-Length.
//
// File parts are read straight from their files at the offset asked for. What
// goes on the wire is only bytes read from the file: when a file ends before
// its announced size, or still has bytes after it, reading fails (the upload
// is then aborted) and failure() says which file changed.
#include "core/network/multipart_form.h"

#include <QIODevice>
#include <optional>
#include <vector>

class MultipartBody : public QIODevice {
    Q_OBJECT
public:
    explicit MultipartBody(const MultipartForm &form, QObject *parent = nullptr);

    // "multipart/form-data; boundary=…"
    QByteArray contentType() const;

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_total; }
    bool seek(qint64 pos) override;

    // The file that did not keep its size, as a text for the user; none while all is well.
    std::optional<QString> failure() const { return m_failure; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    struct Segment {
        qint64 offset = 0;
        qint64 length = 0;
        QByteArray bytes;            // for text segments
        std::shared_ptr<QFile> file; // for file content
        QString fileName;
    };
    qint64 readFile(const Segment &segment, char *data, qint64 maxSize, qint64 at);
    bool fileEndsWhereAnnounced(const Segment &segment);
    qint64 fail(const Segment &segment);

    QByteArray m_boundary;
    std::vector<Segment> m_segments;
    qint64 m_total = 0;
    std::optional<QString> m_failure;
};
