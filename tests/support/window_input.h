#pragma once

// Input as a person gives it: through the window system to the widget's window (its QWindow),
// which Qt then hands on to the widget, so that whatever filters the window's events on the way
// is met as it is in the running program.

#include <QCoreApplication>
#include <QEvent>
#include <QMetaType>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace virellock::test {

// Input given from inside an event handler (a timer that answers a modal dialog) is handled in
// a nested round of event processing, which may take the wake-up that a dialog's own loop,
// told to end meanwhile, needs to see it: the Windows event dispatcher would then sleep until
// the next message comes. A posted event is one.
inline void wakeEventLoops()
{
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::User));
}

// A left click in the middle of widget, delivered to its window.
inline void clickThroughWindow(QWidget* widget)
{
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      widget->mapTo(window, widget->rect().center()));
    wakeEventLoops();
}

// A key pressed and released in widget's window, the shortcut override first, as typed.
inline void pressKeyThroughWindow(QWidget* widget, Qt::Key key,
                                  Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(widget->window()->windowHandle(), key, modifiers);
    wakeEventLoops();
}

// The close button of the window's title bar: the window system asks the window to close.
inline void closeThroughWindow(QWidget* widget)
{
    widget->window()->windowHandle()->close();
    wakeEventLoops();
}

// How a person ends a dialog without its own OK: its cancel button, Esc, or the close button.
enum class CancelBy
{
    Button,
    Escape,
    CloseButton,
};

// Cancels dialog as a person would; button is its cancel button (used for CancelBy::Button).
inline void cancelThroughWindow(QWidget* dialog, QWidget* button, CancelBy how)
{
    switch (how) {
    case CancelBy::Button:
        clickThroughWindow(button);
        break;
    case CancelBy::Escape:
        pressKeyThroughWindow(dialog, Qt::Key_Escape);
        break;
    case CancelBy::CloseButton:
        closeThroughWindow(dialog);
        break;
    }
}

} // namespace virellock::test

Q_DECLARE_METATYPE(virellock::test::CancelBy)
