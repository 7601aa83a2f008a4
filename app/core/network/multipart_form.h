#pragma once
// A multipart form for upload: text fields and file parts, sent in the order added.
#include <QByteArray>
#include <QString>
#include <vector>

class MultipartForm {
public:
    struct Part {
        QString name;
        QByteArray value;      // field text (UTF-8) or file content
        QString fileName;      // empty for a text field
        QByteArray contentType;
        bool isFile = false;
    };

    void addField(const QString &name, const QString &value) { m_parts.push_back({name, value.toUtf8(), {}, {}, false}); }
    void addFile(const QString &name, const QString &fileName, const QByteArray &content,
                 const QByteArray &contentType = QByteArrayLiteral("application/octet-stream"))
    {
        m_parts.push_back({name, content, fileName, contentType, true});
    }

    const std::vector<Part> &parts() const { return m_parts; }

private:
    std::vector<Part> m_parts;
};
