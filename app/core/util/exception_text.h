#pragma once
#include <QString>
#include <exception>

// The text of a caught failure for a log line ("unknown error" when it is not a std::exception).
QString exceptionText(const std::exception_ptr &error);
