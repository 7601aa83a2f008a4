#pragma once
// What every HTTP client of the application does with a QNetworkReply: abort
// it when no connection is made in time, and turn a failed reply into the
// HTTP client's failure.
#include "core/network/request_errors.h"

#include <QObject>

class QNetworkReply;

namespace network {

// Owns a reply or client to the end of a coroutine. A reply that is aborted
// from one of its own signals resumes the coroutine inside that signal, so it
// must outlive the coroutine frame: deletion waits for the event loop.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// Aborts the reply when no connection is made within `timeoutMs`.
void watchConnect(QNetworkReply *reply, int timeoutMs);

// The failure of a finished reply that did not succeed (`status` 0 when no
// reply arrived): a connect or transfer time-out, a bad status (with the body
// when it decodes), or a connection error.
HttpClientException transportFailure(QNetworkReply *reply, int status);

// The reply body as a JSON decoder hands it on: decoded JSON, else the text
// (an empty body is empty text).
Json decodeReplyBody(const QByteArray &raw);

} // namespace network
