#pragma once

#include <QIcon>
#include <QWidget>

namespace windowkit {

// A window of the program. Closing it, by its close box or by unload(), is its unloading:
// unloaded() is emitted, then the window is destroyed, and the next show makes a new one.
class Form : public QWidget
{
    Q_OBJECT

public:
    // A secondary window: no task-bar button, no minimise or maximise button.
    static constexpr Qt::WindowFlags secondaryWindow = Qt::Tool | Qt::WindowTitleHint
                                                       | Qt::WindowSystemMenuHint
                                                       | Qt::WindowCloseButtonHint;

    Form(const QString& name, const QString& title, const QIcon& icon, Qt::WindowFlags flags);

    // Unloading a window whose unload is already under way returns at once.
    void unload();
    bool isUnloading() const { return unloading; }

signals:
    // The unload handlers run here.
    void unloaded();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool unloading = false;
};

} // namespace windowkit
