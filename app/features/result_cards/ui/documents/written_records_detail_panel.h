#pragma once
// The body of a written_records card: the document the agent wrote, with
// buttons that open it or its folder. A relative path is read against the
// open session's workspace folder.
#include "core/util/json.h"

#include <QPointer>
#include <QWidget>

class ResultCardFileCard;

class WrittenRecordsDetailPanel : public QWidget {
    Q_OBJECT
public:
    explicit WrittenRecordsDetailPanel(const Json &detail, QString workspaceDir = QString(), QWidget *parent = nullptr);

    // A text: itself; an object: the first of "detail", "path", "url" that is
    // not null (an empty one counts); trimmed. Anything else: "".
    static QString rawPath(const Json &detail);

    void setWorkspaceDir(const QString &dir);
    // The resolved path shown; empty when the card names none.
    QString resolvedPath() const { return m_path; }

    void openFile();
    void openFolder();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();

    QString m_rawPath; // as the card names it
    QString m_workspaceDir;
    QString m_path;
    QPointer<ResultCardFileCard> m_card;
};
