#pragma once
// What every HTTP client of the application does with a QNetworkReply: abort
// it when no connection is made in time, and turn a failed reply into the
// HTTP client's failure.
#include "core/network/request_errors.h"

class QNetworkReply;

namespace network {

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
