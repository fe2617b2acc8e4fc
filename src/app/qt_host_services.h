/*
 * Puts the host services on Qt's dialogs and progress runner, all parented to the one window given
 * at construction.
 */
#pragma once

#include "host_services.h"

#include <QPointer>
#include <QWidget>

namespace virellock::app {

// The host services as Qt dialogs, modal to the given window.
class QtHostServices final : public HostServices
{
public:
    explicit QtHostServices(QWidget* dialogParent) : m_dialogParent(dialogParent) {}

    Answer ShowMessageBox(const QString& text, MessageStyle style, const QString& title) override;
    std::optional<QString> InputBox(const QString& prompt, const QString& title,
                                    const QString& initialText, InputMode mode) override;
    std::optional<QStringList> ChooseFiles(const FileDialogOptions& options) override;
    void RunWithProgress(const QString& title,
                         const std::function<void(const engine::ProgressReport&)>& work) override;

private:
    // A QPointer: once the window is destroyed it reads as null, and the dialogs then open without
    // a parent.
    QPointer<QWidget> m_dialogParent;
};

} // namespace virellock::app
