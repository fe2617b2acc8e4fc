#pragma once

#include "engine/host_services.h"

#include <QPointer>
#include <QWidget>

namespace virellock::app {

// The host services as Qt dialogs, modal to the given window.
class QtHostServices final : public engine::HostServices
{
public:
    explicit QtHostServices(QWidget* dialogParent) : m_dialogParent(dialogParent) {}

    engine::Answer ShowMessageBox(const QString& text, engine::MessageStyle style,
                                  const QString& title) override;
    std::optional<QString> InputBox(const QString& prompt, const QString& title,
                                    const QString& initialText, engine::InputMode mode) override;
    std::optional<QStringList> ChooseFiles(const engine::FileDialogOptions& options) override;
    void RunWithProgress(const QString& title,
                         const std::function<void(const engine::ProgressReport&)>& work) override;

private:
    QPointer<QWidget> m_dialogParent;
};

} // namespace virellock::app
