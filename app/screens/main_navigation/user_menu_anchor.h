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
    // Under the update cards: it draws nothing, so no edge of it peeks out
    // around them (it cannot be reached there anyway).
    void setCovered(bool covered);
    bool isCovered() const { return m_covered; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_open = false;
    bool m_covered = false;
};
