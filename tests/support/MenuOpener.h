#pragma once

#include <QStringList>
#include <QWidget>

// A widget that opens a menu of `items` as its context menu, as the sidebar's account panel does:
// it reads as a button that opens a menu under `name`, the menu is made as its child, and opened
// from the keyboard the menu has its first item in hand.
class MenuOpener final : public QWidget
{
    Q_OBJECT

public:
    MenuOpener(const QString &name, const QStringList &items);

    // How many times the menu opened.
    int opened = 0;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QStringList m_items;
};
