#pragma once
// A failure inside the engine worker and its sub-workers, carrying the text
// the client finally receives. Operation failures read "Exception: <message>",
// state errors "Bad state: <message>"; other failures carry their own text.
#include <QByteArray>
#include <QString>
#include <exception>

class GavrinFailure : public std::exception {
public:
    static GavrinFailure operation(const QString &message)
    {
        return GavrinFailure(QStringLiteral("Exception: ") + message);
    }
    static GavrinFailure state(const QString &message)
    {
        return GavrinFailure(QStringLiteral("Bad state: ") + message);
    }
    static GavrinFailure plain(const QString &text) { return GavrinFailure(text); }

    const QString &text() const { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    explicit GavrinFailure(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}
    QString m_text;
    QByteArray m_utf8;
};

namespace gavrin {
// The text posted for a failure: trimmed, leading "Exception: " and
// "Message processing failed: " removed (repeatedly), then `context` + ": "
// put in front when given and not already there.
QString compactError(const QString &text, const QString &context = QString());
// "<status text> (code: <status>)" for a non-zero engine status.
QString statusPart(int status);
QString statusText(int status);
} // namespace gavrin
