#pragma once
// The user menu's anchor in the sidebar's footer: the user's name on one line
// and an arrow pointing up while the menu is open.
#include <QAbstractButton>

class UserMenuAnchor : public QAbstractButton {
    Q_OBJECT
public:
    explicit UserMenuAnchor(QWidget *parent = nullptr);

    void setUserName(const QString &name);
    void setMenuOpen(bool open);
    bool isMenuOpen() const { return m_open; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_open = false;
};
