#pragma once
// The two failures of a service API call.
#include "core/util/json.h"

#include <QString>
#include <stdexcept>

// The service answered with an error code (or a caller's own failure around a
// call); `message` is what screens show after their own prefix.
class RequestException : public std::runtime_error {
public:
    explicit RequestException(const QString &message) : std::runtime_error(message.toStdString()), message(message) {}
    QString message;
};

// The HTTP client's own failure: no connection, a time-out, a status outside
// 200-299 (other than 403), or a call refused before sending.
class HttpClientException : public std::runtime_error {
public:
    enum class Kind {
        BadResponse,
        ConnectionError,
        Timeout
    };

    HttpClientException(Kind kind, const QString &message, int statusCode = 0, Json responseBody = nullptr)
        : std::runtime_error(message.toStdString()), kind(kind), message(message), statusCode(statusCode),
          responseBody(std::move(responseBody))
    {}

    Kind kind;
    QString message;
    int statusCode;    // 0 when no reply arrived
    Json responseBody; // the reply body when one arrived (never logged)
};

// An upload whose file did not keep the size it had when the form was built
// (cut short or grown while it was sent): nothing of another size was sent as
// it. `fileName` is the form part's file name.
class UploadSourceChanged : public RequestException {
public:
    explicit UploadSourceChanged(const QString &fileName)
        : RequestException(QStringLiteral("上传的文件在发送过程中发生了变化：") + fileName), fileName(fileName)
    {}
    QString fileName;
};
