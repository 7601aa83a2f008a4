#pragma once
// A multipart form for upload: text fields and file parts, sent in the order added.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>
#include <vector>

class MultipartForm {
public:
    struct Part {
        QString name;
        QByteArray value; // field text (UTF-8) or file content
        QString fileName; // empty for a text field
        QByteArray contentType;
        bool isFile = false;
        // When set, the content is read from this open regular file while
        // sending, never held whole in memory; exactly `fileSize` bytes are
        // announced and sent, and a file that turns out shorter or longer
        // fails the upload (see MultipartBody).
        std::shared_ptr<QFile> file;
        qint64 fileSize = 0;
    };

    void addField(const QString &name, const QString &value)
    {
        m_parts.push_back({name, value.toUtf8(), {}, {}, false, nullptr, 0});
    }
    void addFile(const QString &name, const QString &fileName, const QByteArray &content,
                 const QByteArray &contentType = QByteArrayLiteral("application/octet-stream"))
    {
        m_parts.push_back({name, content, fileName, contentType, true, nullptr, 0});
    }
    // A file part streamed from an open file of the given size.
    void addFile(const QString &name, const QString &fileName, std::shared_ptr<QFile> file, qint64 fileSize,
                 const QByteArray &contentType = QByteArrayLiteral("application/octet-stream"))
    {
        m_parts.push_back({name, {}, fileName, contentType, true, std::move(file), fileSize});
    }

    const std::vector<Part> &parts() const { return m_parts; }

private:
    std::vector<Part> m_parts;
};
