#pragma once
// The body of a contract_review card: the reviewed contract files with open
// and reveal buttons, then each risk with its analysis and the proposed
// revision drawn as a difference (removed text struck grey, inserted red).
// Everything comes from the card; relative file paths are read against the
// open session's workspace folder.
#include "features/result_cards/models/contract_review_data.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;
class ResultCardFileCard;

class ContractReviewDetailPanel : public QWidget {
    Q_OBJECT
public:
    explicit ContractReviewDetailPanel(const Json &detail, QString workspaceDir = QString(), QWidget *parent = nullptr);

    void setWorkspaceDir(const QString &dir);
    // The files as shown, resolved against the workspace folder.
    QStringList resolvedFiles() const;
    const ContractReviewData &data() const { return m_data; }

    void openFile(const QString &path);
    void openFolder(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuildFiles();

    ContractReviewData m_data;
    QString m_workspaceDir;
    QVBoxLayout *m_filesColumn = nullptr;
    QWidget *m_filesSection = nullptr;
    QList<QPointer<ResultCardFileCard>> m_fileCards;
};
