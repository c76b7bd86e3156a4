#pragma once

#include "app/MessageSender.h"
#include "app/ProgramSettings.h"
#include "windowkit/Form.h"

class InfoPanel;
class MessageEdit;
class NotifyIcon;
class QAction;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;

namespace windowkit {
class ClickableLabel;
}

// The main window: composing and sending a message. Its unloading ends the program.
class Form1 : public windowkit::Form
{
    Q_OBJECT

public:
    static constexpr int messageLimit = 200;

    explicit Form1(const ProgramSettings& settings);

    // A subscriber's phone chosen in the address book.
    void setPhone(const QString& phone);
    // Shown, restored and active, from behind the notification-area icon too.
    void comeBack();

signals:
    void profileRequested();
    void bookRequested();
    void addSubscriberRequested();

private:
    void buildMenus(QMenuBar* bar);
    void buildComposition(QWidget* frame99);
    void buildTray();
    void buildInformationPanel(QWidget* frame99);
    void reloadInformation();
    void paintEvent(QPaintEvent* event) override;
    void send();
    void exitProgram();
    void updateCounter();
    // The segments the message is billed as, in the tool tips of the counter.
    void updateCost();
    void setStatusLine(StatusLine state);
    void clearAfterDelivery();
    // Why the last send ended as it did, until the next one starts.
    void showReason(const gateway::TransferResult& result);
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    const ProgramSettings settings;

    QLineEdit* txtPhone;
    QLineEdit* txtName;
    MessageEdit* txtMessage;
    QPushButton* Command1;
    QLabel* lbCount;
    QLabel* Label7;
    QLabel* lbStat;
    windowkit::ClickableLabel* Image1;
    MessageSender* sender;
    InfoPanel* panel;
    bool engineStarting = false;

    QAction* mProfile;
    QAction* mClean;
    QAction* mReload;
    QAction* mAdd;
    QAction* mLook;
    QAction* mnuExit;
    QAction* mnuMainShow;
    QAction* MnuMainExit;
    NotifyIcon* tray;
};
