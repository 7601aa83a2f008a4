#pragma once
// A turn sub-worker: a thread of one session that runs that session's turns
// one after another with the blocking gavrin_session_process_message, so the
// engine worker never blocks on a turn.
//
// It takes GavrinTurnMessage messages and answers each with one
// GavrinTurnReply to the turn's one-shot reply inbox.
#include "gavrin_sdk/gavrin_inbox.h"

#include <QThread>
#include <atomic>

class GavrinSessionSubworker : public QThread {
    Q_OBJECT
public:
    // Posts the sub-worker's inbox handle to `startupInbox` once running.
    // The engine worker that starts it owns the object: it deletes it once the
    // thread has ended and waits for it before the worker itself goes.
    explicit GavrinSessionSubworker(GavrinInboxHandle startupInbox);

    // Any thread, without waiting: no further message is taken; a turn call
    // in progress ends on its own and its reply is not sent.
    void end();

    // Sub-worker threads started and still running in this process (tests observe reuse and reaping).
    static int startedCountForTesting();
    static int runningCountForTesting();

protected:
    void run() override;

private:
    GavrinInboxHandle m_startupInbox;
    std::atomic<bool> m_ended{false};
};
