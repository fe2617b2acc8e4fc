/*
 * Draws a dotted focus frame, optionally over a solid line in a gap colour. FocusMarkDelegate lets
 * the style paint the item without focus, then adds this mark.
 */
#include "focus_mark.h"

#include <QPainter>

namespace virellock::app {

void drawFocusMark(QPainter& painter, const QRect& rect, const QColor& color, const QColor& gap)
{
    painter.save();
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen strokes the right and bottom edges one pixel beyond the frame, so shrinking
    // by one keeps the mark inside rect.
    const QRect frame = rect.adjusted(0, 0, -1, -1);
    // The solid line goes down first so that the dots are drawn over it.
    if (gap.isValid()) {
        QPen under(gap, 1);
        under.setCosmetic(true);
        painter.setPen(under);
        painter.drawRect(frame);
    }
    QPen pen(color, 1, Qt::DotLine);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.drawRect(frame);
    painter.restore();
}

void FocusMarkDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    QStyleOptionViewItem plain = option;
    // Without the focus flag, the style draws no focus mark of its own beneath ours.
    plain.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, plain, index);
    if (!(option.state & QStyle::State_HasFocus))
        return;
    drawFocusMark(*painter, option.rect, option.palette.color(QPalette::Text),
                  option.palette.color(QPalette::Base));
}

} // namespace virellock::app
