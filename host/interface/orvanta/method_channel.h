#pragma once
// The one thing that crosses between the host program and the App library: a
// named channel of method calls with copied arguments and copied replies.
#include <QString>
#include <QVariant>
#include <functional>

namespace orvanta {

struct MethodReply {
    enum class Kind {
        Success,
        Error,
        NotImplemented
    };
    Kind kind = Kind::Success;
    QVariant value;  // success value
    QString code;    // error code
    QString message; // error message, may be empty

    static MethodReply success(QVariant v = {}) { return {Kind::Success, std::move(v), {}, {}}; }
    static MethodReply error(QString code, QString message = {})
    {
        return {Kind::Error, {}, std::move(code), std::move(message)};
    }
    static MethodReply notImplemented() { return {Kind::NotImplemented, {}, {}, {}}; }
};

using ReplyCallback = std::function<void(const MethodReply &)>;
using MethodHandler = std::function<void(const QString &method, const QVariant &arguments, ReplyCallback reply)>;

// One end of a channel. Calls and replies are delivered queued on the main thread.
class MethodChannel {
public:
    virtual ~MethodChannel() = default;
    virtual QString name() const = 0;
    // Calls the other end; onReply (optional) gets its answer, or not-implemented
    // when the other end has no handler.
    virtual void invokeMethod(const QString &method, const QVariant &arguments = {}, ReplyCallback onReply = {}) = 0;
    virtual void setMethodCallHandler(MethodHandler handler) = 0;
};

} // namespace orvanta
