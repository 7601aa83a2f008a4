#pragma once
// The engine bridge's inboxes (core/util/thread_inbox.h). A message holds
// JSON data, an inbox handle (a thread announcing its inbox, or a turn's
// one-shot reply inbox) or an engine event record's address: never shared state.
#include "core/util/json.h"
#include "core/util/thread_inbox.h"

#include <memory>

struct GavrinInboxMessage;
using GavrinInbox = ThreadInbox<GavrinInboxMessage>;
using GavrinInboxHandle = std::shared_ptr<GavrinInbox>;

struct GavrinInboxMessage {
    // Plain JSON data converts, so inboxes take a map as it is.
    GavrinInboxMessage(Json data = Json(), GavrinInboxHandle handle = nullptr, void *eventRecord = nullptr)
        : data(std::move(data)), handle(std::move(handle)), eventRecord(eventRecord)
    {
    }

    Json data;                    // the message's maps and values (null for the other kinds)
    GavrinInboxHandle handle;     // set when the message is a bare inbox handle
    void *eventRecord = nullptr;  // set when the message is an engine event record
};
