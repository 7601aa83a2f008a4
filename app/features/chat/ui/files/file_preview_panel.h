#pragma once
// The preview side of the workspace tab: the tabs of the opened files over
// the active file's content (text, image, or a note why it cannot be shown).
// Files are read off the UI thread, text only up to a cap.
#include "features/chat/services/file_preview_loader.h"

#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class FilePreviewTabBar;
class ImagePreviewView;
class QLabel;
class QStackedLayout;
class QTextEdit;

class FilePreviewPanel : public QWidget {
    Q_OBJECT
public:
    explicit FilePreviewPanel(QWidget *parent = nullptr);

    enum class Shown {
        placeholder,
        loading,
        text,
        image,
        missing,
        imageFailed,
        unsupported
    };
    Shown shown() const { return m_shown; }
    FilePreviewTabBar *tabBar() const { return m_tabs; }
    QTextEdit *textView() const { return m_text; }
    ImagePreviewView *imageView() const { return m_image; }
    // The note shown for a file that cannot be previewed (or the placeholder's).
    QString noteText() const;
    QString shownPath() const { return m_path; }

    // Reads the active file again (a tab tapped, a file opened again).
    void reload();

Q_SIGNALS:
    // A preview finished loading (tests wait for it).
    void previewShown();

private:
    void render();
    QCoro::Task<> load(quint64 generation, QString path, QString name);
    void showState(Shown shown);

    FilePreviewTabBar *m_tabs = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_notePage = nullptr;
    QLabel *m_noteIcon = nullptr;
    QLabel *m_note = nullptr;
    QWidget *m_blank = nullptr;
    QTextEdit *m_text = nullptr;
    ImagePreviewView *m_image = nullptr;
    Shown m_shown = Shown::placeholder;
    QString m_path;
    quint64 m_generation = 0;
};
