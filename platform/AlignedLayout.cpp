// SPDX-License-Identifier: MIT
#include "AlignedLayout.h"

#include <QWidget>
#include <QWidgetItem>

// Docks child widgets by walking the entries once per alignment, shrinking one free rectangle as
// each visible control takes its strip. Entries stay in insertion order, which decides who is
// outermost within an alignment. The layout owns the items but not their widgets, so the items
// still listed are deleted here.
TAlignedLayout::~TAlignedLayout() {
    for (const Entry& entry : entries)
        delete entry.item;
}

void TAlignedLayout::AddAligned(QWidget* control, TAlign align) {
    addChildWidget(control);
    entries.append({new QWidgetItem(control), align});
    invalidate();
}

void TAlignedLayout::SetAlign(QWidget* control, TAlign align) {
    for (Entry& entry : entries) {
        if (entry.item->widget() == control)
            entry.align = align;
    }
    invalidate();
}

// No pass of setGeometry matches None, so an item added this way is left where it is until
// SetAlign names its widget.
void TAlignedLayout::addItem(QLayoutItem* item) {
    entries.append({item, TAlign::None});
}

QLayoutItem* TAlignedLayout::itemAt(int index) const {
    return index >= 0 && index < entries.size() ? entries[index].item : nullptr;
}

// The item leaves the list, so the caller now owns it and the destructor will not delete it.
QLayoutItem* TAlignedLayout::takeAt(int index) {
    if (index < 0 || index >= entries.size())
        return nullptr;
    return entries.takeAt(index).item;
}

QSize TAlignedLayout::sizeHint() const {
    const QWidget* owner = parentWidget();
    return owner ? owner->size() : QSize();
}

void TAlignedLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    QRect free = contentsRect();
    for (TAlign pass : {TAlign::Top, TAlign::Bottom, TAlign::Left, TAlign::Right, TAlign::Client}) {
        for (const Entry& entry : entries) {
            QWidget* control = entry.item->widget();
            if (entry.align != pass || !control || control->isHidden())
                continue;
            // Only the thickness across the docking edge is kept from the current size; the other
            // dimension comes from the free rectangle.
            const QSize size = control->size();
            switch (pass) {
            case TAlign::Top:
                control->setGeometry(free.left(), free.top(), free.width(), size.height());
                free.setTop(free.top() + size.height());
                break;
            case TAlign::Bottom:
                // QRect's bottom() is the last row inside: with rows 0 to 99 free and a height of
                // 20, the control starts at 80 and bottom becomes 79.
                control->setGeometry(free.left(), free.bottom() + 1 - size.height(), free.width(),
                                     size.height());
                free.setBottom(free.bottom() - size.height());
                break;
            case TAlign::Left:
                control->setGeometry(free.left(), free.top(), size.width(), free.height());
                free.setLeft(free.left() + size.width());
                break;
            case TAlign::Right:
                control->setGeometry(free.right() + 1 - size.width(), free.top(), size.width(),
                                     free.height());
                free.setRight(free.right() - size.width());
                break;
            // Only Client gets here, and it leaves the free rectangle unchanged, so two visible
            // Client controls would cover each other.
            default:
                control->setGeometry(free);
                break;
            }
        }
    }
}
