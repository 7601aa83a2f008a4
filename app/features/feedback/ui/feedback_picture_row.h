#pragma once
// The feedback dialog's picture row: a 76 px thumbnail per chosen picture
// (each with a close mark), then the add tile while fewer than four are
// chosen. Rows wrap when the dialog is narrow.
#include <QStringList>
#include <QWidget>

class FeedbackPictureRow : public QWidget {
    Q_OBJECT
public:
    explicit FeedbackPictureRow(QWidget *parent = nullptr);

    // Rebuilds the tiles; `canAdd` shows the add tile, `active` enables them.
    void setPictures(const QStringList &paths, bool canAdd, bool active);

Q_SIGNALS:
    void removeRequested(const QString &path);
    void addRequested();

private:
    QStringList m_paths;
    bool m_canAdd = false;
    bool m_active = true;
    bool m_built = false;
};
