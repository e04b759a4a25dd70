// SPDX-License-Identifier: MIT
// Edge alignment of child controls: each is docked to an edge of what its predecessors left, or
// fills the rest. Tops first, then bottoms, lefts, rights and the one that fills.
#pragma once

#include <QLayout>
#include <QList>

enum class TAlign { None, Top, Bottom, Left, Right, Client };

class TAlignedLayout : public QLayout {
  public:
    explicit TAlignedLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    ~TAlignedLayout() override;

    // Rights are docked in the order added: the first one added is outermost.
    void AddAligned(QWidget* control, TAlign align);
    void SetAlign(QWidget* control, TAlign align);

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return static_cast<int>(entries.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override { return {0, 0}; }
    void setGeometry(const QRect& rect) override;

  private:
    struct Entry {
        QLayoutItem* item;
        TAlign align;
    };
    QList<Entry> entries;
};
