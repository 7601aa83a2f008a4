#pragma once
// A file named by a result card: a document icon tile in the card type's
// accent, the base name, the full path in small monospace and, when the file
// is not there, the warning "文件未找到，可能尚未生成或已被移动".
//   document  (written records) the whole card opens the file; a chevron and,
//             when the file exists, the hint "点击文件可在本机用默认应用打开"
//   contract  (contract review) two small buttons "打开" and "打开所在文件夹"
#include "ui/look/theme.h"

#include <QWidget>

class QLabel;

class ResultCardFileCard : public QWidget {
    Q_OBJECT
public:
    enum class Variant {
        document,
        contract
    };

    ResultCardFileCard(const QString &path, theme::Color accent, Variant variant, QWidget *parent = nullptr);

    QString path() const { return m_path; }
    // Checks the file again and shows the hint or the warning.
    void refresh();
    bool fileExists() const { return m_exists; }

Q_SIGNALS:
    void openRequested();
    void revealRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_path;
    Variant m_variant;
    bool m_exists = false;
    QWidget *m_hint = nullptr;
    QWidget *m_warning = nullptr;
};
