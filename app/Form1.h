#pragma once

#include "app/MessageSender.h"
#include "app/ProgramSettings.h"
#include "windowkit/Form.h"
#include "windowkit/MessageEdit.h"

class InfoPanel;
class NotifyIcon;
class QAction;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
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
    static constexpr int messageLimit = windowkit::MessageEdit::messageLimit;
    // The counts of characters left that are announced as the count reaches them.
    static constexpr int counterMarks[] = {20, 10, 0};

    explicit Form1(const ProgramSettings& settings);

    // A subscriber's phone chosen in the address book.
    void setPhone(const QString& phone);
    // The name the messages are signed with.
    QString signature() const;
    // Shown, restored and active, from behind the notification-area icon too.
    void comeBack();

signals:
    void profileRequested();
    void bookRequested();
    void addSubscriberRequested();
    void groupSendRequested();

private:
    void buildMenus(QMenuBar* bar);
    void buildComposition(QWidget* frame99);
    void buildTray();
    void buildInformationPanel(QWidget* frame99);
    void reloadInformation();
    // The browser shown, or its label beneath it.
    void showBrowser(bool shown);
    void paintEvent(QPaintEvent* event) override;
    void send();
    void exitProgram();
    void updateCounter();
    // "Осталось символов: N".
    QString counterText() const;
    void describeMessageField();
    // The segments the message is billed as, in the tool tips of the counter.
    void updateCost();
    void setStatusLine(StatusLine state);
    void clearAfterDelivery();
    // Why the last send ended as it did, until the next one starts.
    void showReason(const gateway::TransferResult& result);
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Alone, Alt and F10 open the first menu; Alt and a menu's letter open that menu in
    // either layout group.
    bool menuKey(QObject* watched, QEvent* event);
    QMenu* menuOfKey(const QKeyEvent& key) const;
    void openMenu(QMenu* menu);

    const ProgramSettings settings;

    QLineEdit* txtPhone;
    QLineEdit* txtName;
    windowkit::MessageEdit* txtMessage = nullptr;
    QPushButton* Command1;
    QLabel* lbCount;
    QLabel* Label7;
    QLabel* lbStat;
    QLabel* Label9;
    windowkit::ClickableLabel* Image1;
    MessageSender* sender;
    InfoPanel* panel;
    bool engineStarting = false;
    QMenuBar* menuBar;
    bool altAlone = false;

    QAction* mProfile;
    QAction* mClean;
    QAction* mReload;
    QAction* mAdd;
    QAction* mLook;
    QAction* mGroup;
    QAction* mnuExit;
    QAction* mnuMainShow;
    QAction* MnuMainExit;
    NotifyIcon* tray;
};
