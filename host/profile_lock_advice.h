#pragma once
#include <QString>
#include <sys/types.h>

// Why the lock file `lock` in the profile folder `profile` cannot be used,
// and what the user can do about it, in their words (Chinese). `error` is
// the errno opening or locking it answered (0 when the file opened but is
// no plain file). Reads what lies at both paths now.
QString profileLockAdvice(const QString &profile, const QString &lock, int error);

// The login name of `uid`, or its number when it has none.
QString loginName(uid_t uid);
