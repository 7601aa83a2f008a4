#pragma once
// The signed-in user's profile: fetching it and keeping it in the preferences.
#include "core/util/json.h"

#include <qcoro/qcorotask.h>

class UserService {
public:
    static UserService &instance();

    // POSTs {"data": {}} to "/digitalUser/getUserInfo" without the login check
    // (the caller's Authorization header, when set, still goes along).
    QCoro::Task<Json> getUserInfo();
    // Stores the whole reply, "data" included, as JSON text under "user_info".
    static QCoro::Task<> persistUserInfoResponse(Json reply);

private:
    UserService() = default;
};
