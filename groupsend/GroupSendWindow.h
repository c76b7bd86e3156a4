#pragma once

#include "groupsend/GroupSender.h"
#include "windowkit/Form.h"

#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

class GroupModel;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTableView;
class QTimer;

namespace windowkit {
class GridFind;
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
// the next time, and goes on only when the user presses "отправить". The group file is
// read while the window is up; a file that is no group is set aside, and the user told.
class GroupSendWindow : public windowkit::Form
{
    Q_OBJECT

public:
    // `signature`: the name the main window signs with.
    GroupSendWindow(const GroupSendSettings& settings, const QString& signature);
    ~GroupSendWindow() override;

    // Whether a group send left its file beside the program: the window, opened, reads it.
    static bool groupLeftIn(const QString& appDir);

private:
    void load();
    void fileRead(const storage::GroupRead& read, const storage::SetAside& aside);
    void chooseFromBook();
    // The book's lines to choose from, none chosen.
    void showBook(const storage::BookLines& lines);
    void showGroup();
    void send();
    void startNew();
    void running(bool on);
    void memberChanged(qsizetype member);
    // The rows and the progress of the members changed since the last showing.
    void showChanges();
    // The rows are shown afresh: the changes to come are of what they show now.
    void forgetChanges();
    // The line under the progress bar while a run goes on: how far it has got, or the
    // gateway's wait with the time it still takes.
    void showProgress();
    void notStarted(textfiles::FileStatus status);
    // The run is over: the window closes if the user closed it meanwhile.
    void closeIfAsked();
    void finished(GroupSender::Ending ending, textfiles::FileStatus status);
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
    std::unique_ptr<windowkit::GridFind> search;
    bool closeWhenStopped = false;
    bool reading = false;
    // What a run that does not start goes back to: the book it was chosen from (a new
    // group), and the rows chosen.
    std::optional<storage::BookLines> bookOfRun;
    QList<qsizetype> chosenForRun;
    QList<qsizetype> changed;
    QTimer* showing;
    QTimer* waitShowing;
};
