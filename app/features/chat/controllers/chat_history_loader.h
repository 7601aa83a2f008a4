#pragma once
// Loads what the engine kept of a session for one chat screen: the whole
// history, turned into the timeline's messages, bubbles and cards.
#include "features/chat/controllers/chat_history_snapshot.h"

#include <QObject>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class ChatHistoryLoader : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        dropped, // the screen moved on (or went) before the answer: nothing to apply
        failed,  // a draft, no engine, or an error (logged): the timeline stays
        empty,   // the engine kept nothing of the session
        found,   // the snapshot holds it
    };
    struct Result {
        Outcome outcome = Outcome::failed;
        ChatHistorySnapshot snapshot;
        // An entry was large (a tool call of many keys or long arguments, a
        // long reply): reading it left much freed memory behind.
        bool large = false;
    };

    using QObject::QObject;

    // `stillFor(key)` is asked when the engine has answered: false drops the
    // answer, because another session's own load takes over.
    QCoro::Task<Result> load(QString key, std::function<bool(const QString &key)> stillFor);
};
