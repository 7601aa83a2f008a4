#pragma once
// The case at the top of the chat's workspace panel: name with a "案件"
// badge and an edit button, the folder (a tap opens it in the file manager),
// the knowledge index's state and the tags. It keeps no state of its own.
// Narrow (beside a file preview), the badge and then the folder icon give
// way so the name keeps a few characters.
#include "features/cases/models/case_info.h"

#include <QWidget>
#include <functional>

class LumeoKnowledgeStatusBanner;
class QLabel;
namespace ui {
class ElidedLabel;
class IconButton;
} // namespace ui

class CaseInfoCard : public QWidget {
    Q_OBJECT
public:
    CaseInfoCard(CaseInfo caseInfo, std::function<void()> onEdit, QWidget *parent = nullptr);

    void setCaseInfo(const CaseInfo &caseInfo);
    const CaseInfo &caseInfo() const { return m_case; }

    QString nameText() const;
    QString folderText() const;
    QStringList tagTexts() const;
    QWidget *editButton() const;
    QWidget *folderRow() const { return m_folderRow; }
    QWidget *tagRow() const { return m_tags; }
    LumeoKnowledgeStatusBanner *banner() const { return m_banner; }

    // Opens the case's folder in the file manager; nothing for an empty
    // folder, and a failure is not shown.
    void openWorkspace();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitTitleRow();

    CaseInfo m_case;
    std::function<void()> m_onEdit;
    QLabel *m_folderIcon = nullptr;
    ui::ElidedLabel *m_name = nullptr;
    QLabel *m_badge = nullptr;
    ui::IconButton *m_edit = nullptr;
    QWidget *m_folderRow = nullptr;
    ui::ElidedLabel *m_folder = nullptr;
    LumeoKnowledgeStatusBanner *m_banner = nullptr;
    QWidget *m_tags = nullptr;
};
