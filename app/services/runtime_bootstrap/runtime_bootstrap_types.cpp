/*
 * Maps the runtime enums to their fixed text forms and builds the bootstrap exception. The
 * exception hands a wrapped text to std::runtime_error while keeping the plain message and the
 * final progress record separately.
 */
#include "services/runtime_bootstrap/runtime_bootstrap_types.h"

QString runtimeKindName(RuntimeKind kind)
{
    // This is a two-way choice, so every value other than python yields "node".
    return kind == RuntimeKind::python ? QStringLiteral("python") : QStringLiteral("node");
}

QString runtimeKindLabel(RuntimeKind kind)
{
    return kind == RuntimeKind::python ? QStringLiteral("Python") : QStringLiteral("Node");
}

QString runtimeSourceName(RuntimeSource source)
{
    return source == RuntimeSource::managed ? QStringLiteral("managed") : QStringLiteral("system");
}

QString runtimeStageName(RuntimeStage stage)
{
    switch (stage) {
    case RuntimeStage::checking:
        return QStringLiteral("checking");
    case RuntimeStage::downloading:
        return QStringLiteral("downloading");
    case RuntimeStage::installing:
        return QStringLiteral("installing");
    case RuntimeStage::verifying:
        return QStringLiteral("verifying");
    case RuntimeStage::ready:
        return QStringLiteral("ready");
    case RuntimeStage::error:
        return QStringLiteral("error");
    }
    // Reached only when stage holds a value outside the listed enumerators, which gives an empty
    // string.
    return QString();
}

namespace {
std::string textForm(const QString &message)
{
    return QStringLiteral("RuntimeBootstrapException(message: %1)").arg(message).toStdString();
}
} // namespace

// For message "x", what() reads "RuntimeBootstrapException(message: x)", while message() still
// returns "x" unchanged.
RuntimeBootstrapException::RuntimeBootstrapException(QString message, RuntimeBootstrapProgress progress)
    : std::runtime_error(textForm(message)), m_message(std::move(message)), m_progress(std::move(progress))
{}

// Converts the wrapped what() text back to a QString rather than returning the bare message.
QString RuntimeBootstrapException::toString() const { return QString::fromStdString(what()); }
