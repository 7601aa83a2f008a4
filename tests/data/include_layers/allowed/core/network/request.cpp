/*
 * Gives one function-local static Request; post() only touches the logger.
 */
#include "core/network/request.h"

Request &Request::instance()
{
    static Request request;
    return request;
}

void Request::post() { AppLogger::instance(); }
