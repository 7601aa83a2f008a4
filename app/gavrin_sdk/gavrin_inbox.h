#pragma once
// A thread's message inbox. Any thread may post; the messages are handled one
// at a time, in posting order, on the thread the inbox's owner object lives
// in. Only copies cross: a message holds JSON data, an inbox handle or an
// engine event record's address, never shared state.
#include "core/util/json.h"

#include <QMutex>
#include <QObject>
#include <functional>
#include <memory>

class GavrinInbox;
using GavrinInboxHandle = std::shared_ptr<GavrinInbox>;

struct GavrinInboxMessage {
    Json data;                    // the message's maps and values (null for the other kinds)
    GavrinInboxHandle handle;     // set when the message is a bare inbox handle
    void *eventRecord = nullptr;  // set when the message is an engine event record
};

class GavrinInbox : public std::enable_shared_from_this<GavrinInbox> {
public:
    using Handler = std::function<void(GavrinInboxMessage &&)>;

    // `owner` must live on the receiving thread and outlive the inbox's open
    // time: close the inbox before deleting the owner.
    static GavrinInboxHandle open(QObject *owner, Handler handler);

    // Any thread. False once the inbox is closed (the message is dropped).
    bool post(GavrinInboxMessage message);
    bool post(Json data) { return post(GavrinInboxMessage{std::move(data), nullptr, nullptr}); }

    // Any thread. Nothing posted later, nor anything still queued, is handled.
    void close();
    bool isClosed() const;

private:
    GavrinInbox(QObject *owner, Handler handler) : m_owner(owner), m_handler(std::move(handler)) {}
    void deliver(GavrinInboxMessage &&message);

    mutable QMutex m_mutex;
    QObject *m_owner;
    bool m_closed = false;
    Handler m_handler; // called only on the owner's thread
};
