#pragma once
// The two ways reading a workflow can fail. A format error carries a message
// meant for the user; a type error means a value of the wrong JSON kind and
// gets the general load message.
#include <stdexcept>
#include <string>

class WorkflowFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WorkflowTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
