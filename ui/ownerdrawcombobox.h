#pragma once

#include <QComboBox>
#include <functional>

class QPainter;

// A fixed list whose items, in the open list and on the closed face, are drawn by a handler.
class OwnerDrawComboBox : public QComboBox
{
    Q_OBJECT

public:
    using DrawItem = std::function<void(OwnerDrawComboBox *, QPainter *, int index, const QRect &,
                                        bool selected)>;
    explicit OwnerDrawComboBox(QWidget *parent = nullptr);
    void setDrawItem(DrawItem drawItem) { m_drawItem = std::move(drawItem); }
    const DrawItem &drawItem() const { return m_drawItem; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DrawItem m_drawItem;
};
