#pragma once

#include <QColor>
#include <QStyledItemDelegate>

class QPainter;
class QRect;

namespace virellock::app {

// The mark that shows where the keyboard focus is: a dotted frame in color, drawn the same
// whatever the style (some draw none, or one in the colour of a selection it sits on). With a
// gap colour, the dots' gaps are filled with it: dots of dark and light show on any background.
void drawFocusMark(QPainter& painter, const QRect& rect, const QColor& color,
                   const QColor& gap = QColor());

// Draws a list's items as the style does, with the focus mark on the current item while the
// list has the focus, in place of the style's own: dots of the text's colour and the list's
// background, which show on a selection however light or dark the style draws it.
class FocusMarkDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

} // namespace virellock::app
