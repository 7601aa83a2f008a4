#pragma once
// A multipart form for upload: text fields and file parts, sent in the order added.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <memory>
#include <vector>

class MultipartForm {
public:
    struct Part {
        QString name;
        QByteArray value;      // field text (UTF-8) or file content
        QString fileName;      // empty for a text field
        QByteArray contentType;
        bool isFile = false;
        std::shared_ptr<QIODevice> device;  // when set, the content is streamed from it instead of `value`
    };

    void addField(const QString &name, const QString &value) { m_parts.push_back({name, value.toUtf8(), {}, {}, false, nullptr}); }
    void addFile(const QString &name, const QString &fileName, const QByteArray &content,
                 const QByteArray &contentType = QByteArrayLiteral("application/octet-stream"))
    {
        m_parts.push_back({name, content, fileName, contentType, true, nullptr});
    }
    // A file part read from an open device while sending, never held whole in memory.
    void addFile(const QString &name, const QString &fileName, std::shared_ptr<QIODevice> device,
                 const QByteArray &contentType = QByteArrayLiteral("application/octet-stream"))
    {
        m_parts.push_back({name, {}, fileName, contentType, true, std::move(device)});
    }

    const std::vector<Part> &parts() const { return m_parts; }

private:
    std::vector<Part> m_parts;
};
