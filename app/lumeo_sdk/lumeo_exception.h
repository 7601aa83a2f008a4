#pragma once
#include <QString>
#include <stdexcept>

// A failed knowledge-index request; what() is the failure text as the worker
// or the engine reported it.
class LumeoSdkException : public std::runtime_error {
public:
    explicit LumeoSdkException(const QString &error) : std::runtime_error(error.toStdString()) {}
    QString error() const { return QString::fromUtf8(what()); }
};

// A call made in a state that does not allow it (no runtime, no open folder).
class LumeoStateError : public std::runtime_error {
public:
    explicit LumeoStateError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};
