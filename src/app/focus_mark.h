#pragma once

#include <QColor>
#include <QStyledItemDelegate>

class QPainter;
class QRect;

namespace virellock::app {

// The mark that shows where the keyboard focus is: a dotted frame in the colour of the text it
// surrounds, drawn the same whatever the style (some draw none, or one in the colour of a
// selection it sits on).
void drawFocusMark(QPainter& painter, const QRect& rect, const QColor& color);

// Draws a list's items as the style does, with the focus mark on the current item while the
// list has the focus, in place of the style's own.
class FocusMarkDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

} // namespace virellock::app
