#pragma once
// The card at the top of the workspace tab when the open chat has no case:
// "当前工作区" and the folder path (monospace, one line), or "未设置工作区" when
// there is none. A tap on the path shows the folder in the file manager.
#include <QWidget>

namespace ui {
class ElidedLabel;
}

class WorkspaceInfoCard : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceInfoCard(QWidget *parent = nullptr);

    void setFolder(const QString &folder);
    QString pathText() const;
    QWidget *pathRow() const { return m_pathRow; }
    // The folder in the file manager; nothing for a blank path, failures ignored.
    void openFolder();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_folder;
    QWidget *m_pathRow = nullptr;
    ui::ElidedLabel *m_path = nullptr;
};
