#pragma once

#include <QLabel>

namespace virellock::app {

// A hyperlink without an address: blue text and a pointing hand. It acts when the left button
// is released over it, which is what a click is, and, as it takes the keyboard focus (by Tab or
// a click), on Enter or Space, with a dotted frame showing the focus. A screen reader finds it
// as a link named by its text, which its press action runs.
class LinkLabel final : public QLabel
{
    Q_OBJECT

public:
    LinkLabel(const QString& objectName, const QString& text, QWidget* parent);

public slots:
    // Acts as a click does.
    void activate();

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace virellock::app
