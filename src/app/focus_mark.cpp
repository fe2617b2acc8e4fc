#include "focus_mark.h"

#include <QPainter>

namespace virellock::app {

void drawFocusMark(QPainter& painter, const QRect& rect, const QColor& color)
{
    painter.save();
    QPen pen(color, 1, Qt::DotLine);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

void FocusMarkDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    QStyleOptionViewItem plain = option;
    plain.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, plain, index);
    if (!(option.state & QStyle::State_HasFocus))
        return;
    const bool selected = option.state & QStyle::State_Selected;
    drawFocusMark(*painter, option.rect,
                  option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
}

} // namespace virellock::app
