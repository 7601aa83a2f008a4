#pragma once
// Value types shared by the runtime provisioning and the bootstrap screen.
#include <QString>
#include <optional>
#include <stdexcept>
#include <string>

enum class RuntimeKind {
    python,
    node
};
enum class RuntimeSource {
    managed,
    system
};
enum class RuntimeStage {
    checking,
    downloading,
    installing,
    verifying,
    ready,
    error
};

// "python" / "node": the kind's text in paths and registry keys.
QString runtimeKindName(RuntimeKind kind);
// "Python" / "Node": how failures name the kind.
QString runtimeKindLabel(RuntimeKind kind);
QString runtimeSourceName(RuntimeSource source);
QString runtimeStageName(RuntimeStage stage);

struct RuntimeBootstrapProgress {
    RuntimeStage stage = RuntimeStage::checking;
    double pythonProgress = 0.0;
    double nodeProgress = 0.0;
    std::optional<QString> error;

    bool operator==(const RuntimeBootstrapProgress &) const = default;
};

struct RuntimeBootstrapBinarySelection {
    RuntimeSource source = RuntimeSource::managed;
    QString version;
    QString executablePath;
    // The install folder of a managed runtime; the executable itself for a system one.
    QString installPath;

    bool operator==(const RuntimeBootstrapBinarySelection &) const = default;
};

struct RuntimeBootstrapResult {
    RuntimeBootstrapBinarySelection python;
    RuntimeBootstrapBinarySelection node;
    std::optional<RuntimeBootstrapBinarySelection> systemPython;
    std::optional<RuntimeBootstrapBinarySelection> systemNode;
};

// A bootstrap that could not provide both runtimes. `progress` is the final
// record (stage error), which is not sent through the progress callback.
class RuntimeBootstrapException : public std::runtime_error {
public:
    RuntimeBootstrapException(QString message, RuntimeBootstrapProgress progress);

    const QString &message() const { return m_message; }
    const RuntimeBootstrapProgress &progress() const { return m_progress; }
    // "RuntimeBootstrapException(message: <message>)"
    QString toString() const;

private:
    QString m_message;
    RuntimeBootstrapProgress m_progress;
};
