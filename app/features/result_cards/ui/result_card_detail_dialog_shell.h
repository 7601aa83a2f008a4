#pragma once
// The frame of the result-card detail dialogs: the window's width less the
// margins, at most 760; the content's height, at most 0.82 of the window's;
// a header with the icon tile in the accent colour, a title of at most two
// lines and the close mark "关闭"; then a divider and the body.
#include "ui/dialogs/dialog.h"

class ResultCardDetailDialogShell : public ui::DialogShell {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = theme::resultCard::kDialogMaxWidth;

    ResultCardDetailDialogShell(const QString &title, ui::IconName icon,
                                theme::Color accent = theme::resultCard::dialogAccent, int maxWidth = kMaxWidth,
                                QWidget *parent = nullptr);

    // Shows `body` in place of the current one, which is deleted later (it may
    // hold the button whose click led here).
    void replaceBody(QWidget *body);
};
