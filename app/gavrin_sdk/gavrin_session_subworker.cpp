#include "gavrin_sdk/gavrin_session_subworker.h"

#include "gavrin_sdk/gavrin_ffi.h"

#include <cstdlib>

namespace {
std::atomic<int> g_started{0};
std::atomic<int> g_running{0};

QString textOrEmpty(const Json &message, const char *key)
{
    const Json *v = json::find(message, key);
    return (v && v->is_string()) ? json::toQString(v->get_ref<const std::string &>()) : QString();
}

// Runs one turn; the reply map.
Json runTurn(GavrinFFI &ffi, const Json &message)
{
    try {
        const Json *address = json::find(message, "ctxAddress");
        void *ctx = (address && address->is_number_integer())
                        ? reinterpret_cast<void *>(static_cast<quintptr>(address->get<quint64>()))
                        : nullptr;
        const CText sessionId = CText::optional(textOrEmpty(message, "sessionId"));
        const CText text = CText::of(textOrEmpty(message, "message"));
        const CText model = CText::of(textOrEmpty(message, "model"));
        const CText expertId = CText::optional(textOrEmpty(message, "expertId"));
        const CText roleOverride = CText::optional(textOrEmpty(message, "roleOverride"));
        struct Record {
            GavrinAgentResponseNative *ptr =
                static_cast<GavrinAgentResponseNative *>(std::calloc(1, sizeof(GavrinAgentResponseNative)));
            ~Record() { std::free(ptr); }
        } record;
        if (!record.ptr)
            throw GavrinFailure::operation(QStringLiteral("Failed to allocate native memory"));

        ffi.loadLibrary();
        const auto process = ffi.resolve<gavrin_c::ProcessMessageFn>("gavrin_session_process_message");
        const int32_t status = process(ctx, sessionId.get(), text.get(), model.get(), expertId.get(),
                                       roleOverride.get(), record.ptr);
        if (status != 0) {
            return Json{{"success", false},
                        {"error", json::toStd(QStringLiteral("Agent processing failed: ") + gavrin::statusPart(status))}};
        }
        const QString content = record.ptr->content ? QString::fromUtf8(record.ptr->content) : QString();
        const QString returnedId = record.ptr->sessionId ? QString::fromUtf8(record.ptr->sessionId) : QString();
        const QString turnStatus = record.ptr->status ? QString::fromUtf8(record.ptr->status) : QString();
        const quint32 tokenUsage = record.ptr->tokenUsage;
        const auto freeString = ffi.resolve<gavrin_c::FreeStringFn>("gavrin_free_string");
        freeString(record.ptr->content);
        freeString(record.ptr->sessionId);
        freeString(record.ptr->status);
        return Json{{"success", true},
                    {"result", Json{{"content", json::toStd(content)},
                                    {"sessionId", json::toStd(returnedId)},
                                    {"tokenUsage", tokenUsage},
                                    {"status", json::toStd(turnStatus)}}}};
    } catch (const GavrinFailure &failure) {
        return Json{{"success", false},
                    {"error", json::toStd(gavrin::compactError(failure.text(), QStringLiteral("Message processing failed")))}};
    } catch (const std::exception &e) {
        return Json{{"success", false},
                    {"error", json::toStd(gavrin::compactError(QString::fromUtf8(e.what()),
                                                               QStringLiteral("Message processing failed")))}};
    }
}
} // namespace

GavrinSessionSubworker::GavrinSessionSubworker(GavrinInboxHandle startupInbox) : m_startupInbox(std::move(startupInbox))
{
}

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
        QObject owner;
        GavrinFFI ffi;
        GavrinInboxHandle inbox = GavrinInbox::open(&owner, [this, &ffi](GavrinInboxMessage &&message) {
            if (m_ended || !message.data.is_object() || !message.handle)
                return;
            if (json::textAt(message.data, "type") != QStringLiteral("sessionProcessMessage"))
                return;
            Json reply = runTurn(ffi, message.data);
            // Ended while the turn ran: its requester has already been answered.
            if (!m_ended)
                message.handle->post(std::move(reply));
        });
        m_startupInbox->post(GavrinInboxMessage{Json(), inbox, nullptr});
        m_startupInbox.reset();
        if (!m_ended)
            exec();
        inbox->close();
    }
    --g_running;
}
