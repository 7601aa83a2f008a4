#pragma once
// One client request waiting for its reply; settled once, `settled` wakes the waiter.
#include "core/util/json.h"

#include <QObject>
#include <QString>

class GavrinPendingReply : public QObject {
    Q_OBJECT
public:
    bool done = false;
    bool success = false;
    Json result;
    QString error;

    void settle(bool ok, Json value, QString text)
    {
        if (done)
            return;
        done = true;
        success = ok;
        result = std::move(value);
        error = std::move(text);
        Q_EMIT settled();
    }

Q_SIGNALS:
    void settled();
};
