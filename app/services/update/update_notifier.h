#pragma once
// The application-wide update state and the operations that change it. The
// main frame shows the reminder card while `showReminder` is set.
#include "core/state/provider.h"
#include "services/update/latest_version_info.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

struct UpdateState {
    bool isChecking = false;
    std::optional<UpdateAvailable> updateInfo; // the newer version the last successful check found
    bool showReminder = false;
    bool forced = false; // the reminder cannot be put off and downloads by itself
    std::optional<QString> checkError;

    // Unnamed members keep their values, except checkError, which always
    // takes the given value (none when not given); clearUpdate drops updateInfo.
    struct Changes {
        std::optional<bool> isChecking;
        std::optional<UpdateAvailable> updateInfo;
        bool clearUpdate = false;
        std::optional<bool> showReminder;
        std::optional<bool> forced;
        std::optional<QString> checkError;
    };
    UpdateState copyWith(Changes changes) const;

    bool operator==(const UpdateState &) const = default;
};

class UpdateNotifier : public StateProvider<UpdateState> {
    Q_OBJECT
public:
    UpdateNotifier() = default;

    // Runs one check with the running version. Skipped while a check runs, or
    // while a forced reminder shows and this check is not forced.
    QCoro::Task<> checkForUpdate(bool forced = false);
    // Hides the reminder; the found version stays.
    void dismissReminder();
};

UpdateNotifier &updateStateProvider();
