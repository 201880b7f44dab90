/*
 * A test widget that counts each context-menu request and pops up a new QMenu of its items,
 * registered for accessibility as a menu button.
 */
#include "MenuOpener.h"

#include "kit/widgets/KavrelAccessibleFactory.h"

#include <QContextMenuEvent>
#include <QMenu>

MenuOpener::MenuOpener(const QString &name, const QStringList &items) : m_items(items)
{
    KavrelAccessibleFactory::registerMenuButton(staticMetaObject);
    setAccessibleName(name);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(80, 40);
}

void MenuOpener::contextMenuEvent(QContextMenuEvent *event)
{
    ++opened;
    auto *menu = new QMenu(this);
    // A new menu is made for each opening, and deleting it on close keeps closed menus from piling
    // up as children.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString &item : std::as_const(m_items))
        menu->addAction(item);
    menu->popup(event->globalPos());
    // Only an opening from the keyboard, with at least one item, makes the first action active.
    if (event->reason() == QContextMenuEvent::Keyboard && !menu->actions().isEmpty())
        menu->setActiveAction(menu->actions().constFirst());
}
