/*
 * A QLabel that acts as a link: blue, underlined, focusable, with a pointing cursor. A left click
 * released inside it, Return, Enter or Space, and a screen reader's press action all go through
 * activate(), which emits clicked(). The accessibility factory is installed once, on the first
 * construction, and gives every LinkLabel a LinkAccessible. While focused, it paints the dotted
 * focus mark over the label.
 */
#include "link_label.h"

#include "focus_mark.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace virellock::app {

namespace {

// What a screen reader is told of a link: its role, its text as its name, and its press action.
class LinkAccessible final : public QAccessibleWidget
{
public:
    explicit LinkAccessible(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}

    QString text(QAccessible::Text kind) const override
    {
        const QString own = QAccessibleWidget::text(kind);
        // A link with no accessible name set is named by its visible text.
        if (kind == QAccessible::Name && own.isEmpty())
            return link()->text();
        return own;
    }

    QStringList actionNames() const override
    {
        // The press action comes first, before the widget's own actions.
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction())
            link()->activate();
        else
            QAccessibleWidget::doAction(actionName);
    }

private:
    LinkLabel* link() const { return static_cast<LinkLabel*>(widget()); }
};

QAccessibleInterface* linkAccessibleFactory(const QString& className, QObject* object)
{
    // Any other object gets nullptr, so Qt uses its other factories or its default interface.
    if (className == QLatin1String(LinkLabel::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new LinkAccessible(static_cast<LinkLabel*>(object));
    return nullptr;
}

} // namespace

LinkLabel::LinkLabel(const QString& objectName, const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    // A function-local static runs its initialiser only once per process, however many links are
    // made.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(linkAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(objectName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    setPalette(palette);
    QFont font = this->font();
    font.setUnderline(true);
    setFont(font);
}

void LinkLabel::activate()
{
    emit clicked();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // A press dragged off the label before release does not activate it.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        activate();
}

void LinkLabel::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // A key held down runs the command once, not again and again.
        if (!event->isAutoRepeat())
            activate();
        event->accept();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void LinkLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    // Here the mark has no gap colour, so only the dots in the text's colour are drawn.
    drawFocusMark(painter, rect(), palette().color(QPalette::WindowText));
}

} // namespace virellock::app
