#pragma once
// The upload dialog of the skill centre: a drop zone for a .md file, a .zip
// archive or a folder, which also opens the file picker (files only) when
// clicked, and the file requirements. It only hands back what was chosen.
#include "features/skills/controllers/skill_store_controller.h"
#include "ui/dialogs/dialog.h"

#include <QList>
#include <QUrl>
#include <optional>

class SkillDropZone;

class UploadSkillDialog : public ui::DialogShell {
    Q_OBJECT
public:
    explicit UploadSkillDialog(QWidget *parent = nullptr);

    SkillFileSelection answer() const { return m_selection.value_or(SkillFileSelection{}); }
    SkillDropZone *dropZone() const { return m_zone; }

    // What a drop hands over: the first item closes the dialog with it; a
    // drop without items leaves it open.
    void handleDroppedUrls(const QList<QUrl> &urls);

private:
    void pickFile();

    SkillDropZone *m_zone;
    std::optional<SkillFileSelection> m_selection;
};

// The dashed drop target; blue while something is dragged over it.
class SkillDropZone : public QWidget {
    Q_OBJECT
public:
    explicit SkillDropZone(QWidget *parent = nullptr);

    bool isDragging() const { return m_dragging; }

Q_SIGNALS:
    void clicked();
    void dropped(const QList<QUrl> &urls);

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setDragging(bool dragging);

    bool m_dragging = false;
};
