#pragma once

#include "groupsend/GroupSender.h"
#include "windowkit/Form.h"

#include <QUrl>
#include <chrono>
#include <memory>

class GridFind;
class GroupModel;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTableView;
class QTimer;

namespace windowkit {
class LabelButton;
class MessageEdit;
}

// What a group send is built against.
struct GroupSendSettings {
    QString appDir;
    QUrl gatewayUrl;
    std::chrono::milliseconds transferTimeout{30000};
    QString trustedCertificates;
    std::chrono::milliseconds bookProgressAfter{500};
    GroupSender::Reason reason;
};

// "Рассылка": one message to the subscribers the user ticks, one after another, with each
// one's fate shown. A group left unfinished (stopped, or the program ended) is shown again
// the next time, and goes on only when the user presses "отправить".
class GroupSendWindow : public windowkit::Form
{
    Q_OBJECT

public:
    // `signature`: the name the main window signs with.
    GroupSendWindow(const GroupSendSettings& settings, const QString& signature);
    ~GroupSendWindow() override;

    // Whether the group file beside the program holds a group not yet finished.
    static bool unfinishedGroupIn(const QString& appDir);

private:
    void load();
    void chooseFromBook();
    void showGroup();
    void send();
    void startNew();
    void running(bool on);
    void memberChanged(qsizetype member);
    // The rows and the progress of the members changed since the last showing.
    void showChanges();
    void notStarted(textfiles::FileStatus status);
    // The run is over: the window closes if the user closed it meanwhile.
    void closeIfAsked();
    void finished(bool stopped, textfiles::FileStatus status);
    void updateCounter();
    void updateChosen(qsizetype count);
    void toggleCurrent();
    QString summary() const;
    void announce(const QString& text);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    const GroupSendSettings settings;
    GroupSender* sender;
    GroupModel* model;
    QTableView* grid;
    QLineEdit* findField;
    QLabel* findStatus;
    QLabel* chosenLabel;
    windowkit::MessageEdit* messageField;
    QLabel* counter;
    QLabel* counterCaption;
    QLineEdit* signatureField;
    QProgressBar* progress;
    QLabel* progressText;
    windowkit::LabelButton* sendButton;
    windowkit::LabelButton* stopButton;
    windowkit::LabelButton* newButton;
    windowkit::LabelButton* allButton;
    windowkit::LabelButton* noneButton;
    std::unique_ptr<GridFind> search;
    bool closeWhenStopped = false;
    QList<qsizetype> changed;
    QTimer* showing;
};
