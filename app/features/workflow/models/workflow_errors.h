#pragma once
// The two ways reading a workflow can fail. A format error carries a message
// meant for the user (userText; what() adds the decoder's own words where
// there are some); a type error means a value of the wrong JSON kind and gets
// the general load message.
#include "core/util/user_failure.h"

#include <stdexcept>
#include <string>

class WorkflowFormatError : public UserFacingError {
public:
    explicit WorkflowFormatError(const std::string &message) : UserFacingError(QString::fromStdString(message)) {}
    WorkflowFormatError(const QString &userText, const std::string &cause) : UserFacingError(userText, cause) {}
};

class WorkflowTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
