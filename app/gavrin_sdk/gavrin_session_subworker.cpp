/*
 * Runs one session's turns on a dedicated thread. run() opens an inbox owned by a QObject on this
 * thread, announces it on the startup inbox, then runs an event loop. In that loop each
 * GavrinTurnMessage goes to runTurn, which calls the engine's blocking process function through
 * GavrinFFI and converts the native record into a GavrinTurnReply. end() sets m_ended, which both
 * the loop and the message handler read, so a reply finished after end() is dropped. Two
 * process-wide counters record threads started and threads still running.
 */
#include "gavrin_sdk/gavrin_session_subworker.h"

#include "gavrin_sdk/gavrin_ffi.h"

#include <cstdlib>

namespace {
// Shared by every instance: g_started only grows, while g_running drops when run() returns, so a
// reused sub-worker leaves both unchanged and a reaped one lowers only g_running.
std::atomic<int> g_started{0};
std::atomic<int> g_running{0};

// Runs one turn; its reply.
GavrinTurnReply runTurn(GavrinFFI &ffi, const GavrinTurnMessage &turn)
{
    // Thrown failures have their text compacted with the context "Message processing failed"; a
    // non-zero engine status instead gets its status text appended to a fixed prefix.
    const auto failed = [](const QString &text) {
        return GavrinTurnReply{std::nullopt, gavrin::compactError(text, QStringLiteral("Message processing failed"))};
    };
    try {
        const auto &request = turn.request;
        const CText sessionId = CText::optional(request.sessionId);
        const CText text = CText::of(request.message);
        const CText model = CText::of(request.model);
        const CText expertId = CText::optional(request.expertId);
        const CText roleOverride = CText::optional(request.roleOverride);
        // calloc zeroes the record, so its string pointers stay null unless the engine fills them;
        // the destructor frees only the record itself, on every exit path including throws.
        struct Record {
            GavrinAgentResponseNative *ptr =
                static_cast<GavrinAgentResponseNative *>(std::calloc(1, sizeof(GavrinAgentResponseNative)));
            ~Record() { std::free(ptr); }
        } record;
        if (!record.ptr)
            throw GavrinFailure::operation(QStringLiteral("Failed to allocate native memory"));

        ffi.loadLibrary();
        const auto process = ffi.resolve<gavrin_c::ProcessMessageFn>("gavrin_session_process_message");
        const int32_t status =
            process(turn.ctx, sessionId.get(), text.get(), model.get(), expertId.get(), roleOverride.get(), record.ptr);
        if (status != 0)
            return GavrinTurnReply{std::nullopt,
                                   QStringLiteral("Agent processing failed: ") + gavrin::statusPart(status)};
        GavrinAgentResponse response;
        // Content is copied only when the request asks for it, yet its pointer is still handed to
        // freeString below.
        if (request.withContent && record.ptr->content)
            response.content = QString::fromUtf8(record.ptr->content);
        response.sessionId = record.ptr->sessionId ? QString::fromUtf8(record.ptr->sessionId) : QString();
        response.status = record.ptr->status ? QString::fromUtf8(record.ptr->status) : QString();
        response.tokenUsage = record.ptr->tokenUsage;
        // Each string the engine filled in is copied first and then returned through the engine's
        // own free function.
        const auto freeString = ffi.resolve<gavrin_c::FreeStringFn>("gavrin_free_string");
        freeString(record.ptr->content);
        freeString(record.ptr->sessionId);
        freeString(record.ptr->status);
        return GavrinTurnReply{std::move(response), QString()};
    } catch (const GavrinFailure &failure) {
        return failed(failure.text());
    } catch (const std::exception &e) {
        return failed(QString::fromUtf8(e.what()));
    }
}
} // namespace

GavrinSessionSubworker::GavrinSessionSubworker(GavrinInboxHandle startupInbox) : m_startupInbox(std::move(startupInbox))
{}

void GavrinSessionSubworker::end()
{
    m_ended = true;
    quit();
}

int GavrinSessionSubworker::startedCountForTesting() { return g_started.load(); }
int GavrinSessionSubworker::runningCountForTesting() { return g_running.load(); }

void GavrinSessionSubworker::run()
{
    ++g_started;
    ++g_running;
    {
        // owner and ffi live on this thread's stack for the whole loop, so the inbox callback,
        // which runs on this thread, may hold ffi by reference; the inner block destroys them
        // before g_running drops.
        QObject owner;
        GavrinFFI ffi;
        GavrinInboxHandle inbox = GavrinInbox::open(&owner, [this, &ffi](GavrinInboxMessage &&message) {
            const GavrinTurnMessage *turn = message.as<GavrinTurnMessage>();
            // After end(), queued turns are skipped; a turn without a reply inbox has nowhere to
            // be answered.
            if (m_ended || !turn || !turn->replyInbox)
                return;
            GavrinTurnReply reply = runTurn(ffi, *turn);
            // Ended while the turn ran: its requester has already been answered.
            if (!m_ended)
                turn->replyInbox->post(std::move(reply));
        });
        // The inbox handle is the only message sent on the startup inbox; resetting drops this
        // thread's reference to it.
        m_startupInbox->post(inbox);
        m_startupInbox.reset();
        // The flag covers an end() that arrived before the loop was entered, when quit() had no
        // running loop to stop.
        if (!m_ended)
            exec();
        // Once closed, posts to this inbox fail, which dispatchTurn treats as an ended sub-worker.
        inbox->close();
    }
    --g_running;
}
