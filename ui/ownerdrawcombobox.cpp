/*
 * Hands the drawing of a combo box's items to a handler set by its owner. Rows of the open list
 * reach the handler through a delegate installed in the constructor, the closed face through
 * paintEvent. Both look the handler up at each paint and fall back to Qt's own drawing while none
 * is set.
 */
#include "ownerdrawcombobox.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>

namespace {
class OwnerDrawDelegate : public QStyledItemDelegate
{
public:
    explicit OwnerDrawDelegate(OwnerDrawComboBox *combo)
        : QStyledItemDelegate(combo), m_combo(combo)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        if (!m_combo->drawItem()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The row under the mouse counts as selected too, so the highlight follows the pointer.
        const bool selected = option.state & (QStyle::State_Selected | QStyle::State_MouseOver);
        m_combo->drawItem()(m_combo, painter, index.row(), option.rect, selected);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(18);
        return s;
    }

private:
    OwnerDrawComboBox *m_combo;
};
} // namespace

OwnerDrawComboBox::OwnerDrawComboBox(QWidget *parent) : QComboBox(parent)
{
    setItemDelegate(new OwnerDrawDelegate(this));
}

void OwnerDrawComboBox::paintEvent(QPaintEvent *event)
{
    if (!m_drawItem) {
        QComboBox::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    opt.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    // The index is -1 when no item is chosen, so a handler has to cope with it. Focus stands in
    // for selection here.
    m_drawItem(this, &painter, currentIndex(), field, hasFocus());
}
