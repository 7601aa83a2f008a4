#pragma once
// The row of preview tabs above the preview, 28 px high, scrolling
// sideways: one tab per opened file with its name and a close mark.
#include "features/chat/providers/right_sidebar_state.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <optional>

class FilePreviewTab : public QAbstractButton {
    Q_OBJECT
public:
    FilePreviewTab(const QString &name, QWidget *parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    QRect closeRect() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void closeRequested();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_active = false;
    bool m_closeHovered = false;
};

class FilePreviewTabBar : public QScrollArea {
    Q_OBJECT
public:
    explicit FilePreviewTabBar(QWidget *parent = nullptr);

    void setFiles(const QList<OpenedFilePreview> &files, std::optional<int> active);
    QList<FilePreviewTab *> tabs() const { return m_tabs; }

Q_SIGNALS:
    void tabActivated(int index);
    void tabCloseRequested(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // Scrolls the active tab into view.
    void revealActive();

    QWidget *m_row = nullptr;
    QList<FilePreviewTab *> m_tabs;
    std::optional<int> m_active;
};
