#include "progress_runner.h"

#include "engine/progress_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace virellock::app {

namespace {

// The widget an event sent to object is for. The window system hands input to a widget's
// window (its QWindow), which passes it on to the widget; a shortcut is an object of the widget
// it belongs to. Nothing for an object of no widget.
QWidget* widgetOf(QObject* object)
{
    for (; object; object = object->parent()) {
        if (object->isWidgetType())
            return static_cast<QWidget*>(object);
        if (const auto* window = qobject_cast<QWindow*>(object)) {
            const QWidgetList windows = QApplication::topLevelWidgets();
            const auto shown = std::find_if(windows.begin(), windows.end(), [window](QWidget* w) {
                return w->windowHandle() == window;
            });
            return shown == windows.end() ? nullptr : *shown;
        }
    }
    return nullptr;
}

// What a modal dialog would block, held back before the dialog shows and outside it after. The
// dialog itself takes everything, on its way through its window and its shortcuts too: its
// 取消, Esc and its close button are how a person cancels.
class InputBlocker final : public QObject
{
public:
    explicit InputBlocker(QPointer<QProgressDialog>& dialog) : m_dialog(dialog) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Close:
        // Files dropped on the window would become its choice while a command works.
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            break;
        default:
            return false;
        }
        const QWidget* widget = widgetOf(watched);
        if (m_dialog && widget && (widget == m_dialog || m_dialog->isAncestorOf(widget)))
            return false;
        if (event->type() == QEvent::Close || event->type() == QEvent::DragEnter ||
            event->type() == QEvent::DragMove || event->type() == QEvent::Drop)
            event->ignore();
        return true;
    }

private:
    QPointer<QProgressDialog>& m_dialog;
};

// The dialog's bar counts in steps of 1/1000, whatever the size.
constexpr int kSteps = 1000;
// A long file name is shortened in its middle to this width, so that the dialog keeps its size.
constexpr int kFileLineWidth = 360;

// What the work last reported, handed from its thread to the dialog's.
class SharedState
{
public:
    void set(const engine::ProgressState& state)
    {
        const std::lock_guard lock(m_mutex);
        m_state = state;
    }
    engine::ProgressState get() const
    {
        const std::lock_guard lock(m_mutex);
        return m_state;
    }

private:
    mutable std::mutex m_mutex;
    engine::ProgressState m_state;
};

} // namespace

void runWithProgressDialog(QWidget* parent, const QString& title, int showDelayMs,
                           const std::function<void(const engine::ProgressReport&)>& work)
{
    SharedState reported;
    std::atomic<bool> cancelled{false};

    QPointer<QProgressDialog> dialog;
    InputBlocker blocker(dialog);
    qApp->installEventFilter(&blocker);

    QEventLoop loop;
    std::thread worker([&] {
        work([&](const engine::ProgressState& state) {
            reported.set(state);
            return !cancelled.load();
        });
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    QProgressDialog progress(parent);
    dialog = &progress;
    progress.setWindowTitle(title);
    progress.setCancelButtonText(QStringLiteral("取消"));
    // The line names a file: a name such as "<font size=7>x" is shown as it is, not as markup.
    auto* label = new QLabel(&progress);
    label->setTextFormat(Qt::PlainText);
    progress.setLabel(label);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setRange(0, kSteps);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    // Shows itself this long after it was made, unless the work has finished by then.
    progress.setMinimumDuration(showDelayMs);

    engine::ProgressEstimate estimate;
    QElapsedTimer clock;
    clock.start();
    QTimer updateTimer;
    const auto stop = [&] {
        cancelled = true;
        updateTimer.stop();
    };
    QObject::connect(&progress, &QProgressDialog::canceled, stop);
    // Esc reaches the dialog's own key handling, which rejects it, when its cancel shortcut does
    // not take it (the dialog's window not active yet as the key comes): a dialog that went away
    // has cancelled too, or the work would run on behind nothing.
    QObject::connect(&progress, &QDialog::rejected, stop);
    QObject::connect(&updateTimer, &QTimer::timeout, [&] {
        if (progress.wasCanceled()) {
            cancelled = true;
            return;
        }
        const engine::ProgressState state = reported.get();
        estimate.update(state, clock.elapsed());
        const QString fileLine =
            progress.fontMetrics().elidedText(estimate.fileLine(), Qt::ElideMiddle, kFileLineWidth);
        progress.setLabelText(fileLine.isEmpty() ? estimate.amountLine()
                                                 : fileLine + u'\n' + estimate.amountLine());
        // The whole run's bytes, when it has several files; the line above names the one at work.
        const qint64 total = state.shownTotal();
        progress.setValue(total > 0 ? int(double(state.shownDone()) * kSteps / double(total)) : 0);
    });
    updateTimer.start(50);

    // The worker's queued quit arrives even when it finished before the loop started.
    loop.exec();
    worker.join();
    updateTimer.stop();
    progress.hide();
    qApp->removeEventFilter(&blocker);
}

} // namespace virellock::app
