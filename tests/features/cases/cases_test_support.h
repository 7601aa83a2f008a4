#pragma once
// Helpers of the case tests.
#include "features/cases/models/case_info.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace casestest {

inline QStringList idsOf(const QList<CaseInfo> &cases)
{
    QStringList ids;
    for (const CaseInfo &c : cases)
        ids << c.id;
    return ids;
}

// Runs the sqlite3 command-line tool on a database file; "<failed>" when it fails.
inline QString sqlite(const QString &path, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), QStringList{QStringLiteral("-batch"), path} + args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("<failed>");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace casestest
