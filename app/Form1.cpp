#include "app/Form1.h"

#include "app/InfoPanel.h"
#include "app/Pause.h"
#include "app/SendReason.h"
#include "gateway/ProxyEnvironment.h"
#include "gateway/RequestBody.h"
#include "gateway/SmsSegments.h"
#include "profile/LoadProfile.h"
#include "tray/NotifyIcon.h"
#include "windowkit/Announce.h"
#include "windowkit/Centring.h"
#include "windowkit/ClickableLabel.h"
#include "windowkit/Controls.h"
#include "windowkit/Icons.h"
#include "windowkit/MessageEdit.h"
#include "windowkit/SinglePress.h"
#include "windowkit/Units.h"
#include "windowkit/WindowServices.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <string_view>

namespace Controls = windowkit::Controls;
namespace Icons = windowkit::Icons;
namespace Units = windowkit::Units;
using gateway::TransferResult;
using gateway::deliveredText;
using gateway::namedProxies;
using windowkit::ClickableLabel;
using windowkit::End;
using windowkit::Form;
using windowkit::MessageEdit;
using windowkit::MessageKind;
using windowkit::ShowMessage;
using windowkit::SinglePress;
using windowkit::announce;
using windowkit::centreWindow;
using windowkit::readAsNotification;
using windowkit::showAnew;

namespace {

const QRect browserGeometry = Units::px(QRect(120, 240, 8415, 2895));

struct StatusLook {
    quint32 color;
    const char16_t* caption;
};

StatusLook look(StatusLine state)
{
    switch (state) {
    case StatusLine::Idle:
        return {0x00FF0000, u"шлюз в режиме ожидания ввода сообщения"};
    case StatusLine::Sending:
        return {0x00008000, u"сообщение отправляется..."};
    case StatusLine::Sent:
        return {0x00800000, u"сообщение было успешно отправлено"};
    case StatusLine::NotSent:
        return {0x000000FF, u"сообщение не отправлено"};
    }
    return {};
}

QAction* action(QMenu* menu, const QString& name, const QString& caption,
                const QKeySequence& shortcut = {})
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    a->setShortcut(shortcut);
    return a;
}

QMenu* menu(QMenuBar* bar, const QString& name, const QString& caption)
{
    QMenu* m = bar->addMenu(caption);
    m->setObjectName(name);
    // Named for a screen reader.
    m->setAccessibleName(QString(caption).remove(u'&'));
    return m;
}

// The key that carries `letter` in the Russian layout of a standard keyboard, by its XKB key
// code, which is the same in every layout group; 0 for another character.
quint32 russianKeyCode(QChar letter)
{
    static const struct {
        std::u16string_view letters;
        quint32 first;
    } rows[] = {{u"йцукенгшщзхъ", 24}, {u"фывапролджэ", 38}, {u"ячсмитьбю", 52}};
    for (const auto& row : rows) {
        const auto at = row.letters.find(letter.toLower().unicode());
        if (at != std::u16string_view::npos)
            return row.first + quint32(at);
    }
    return 0;
}

} // namespace

Form1::Form1(const ProgramSettings& settings)
    : Form(QStringLiteral("Form1"), QStringLiteral("Отправка SMS-сообщений"), Icons::linedSheet(),
           Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
               | Qt::WindowCloseButtonHint)
    , settings(settings)
{

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* bar = new QMenuBar(this);
    layout->setMenuBar(bar);
    buildMenus(bar);
    auto* client = new QWidget(this);
    client->setFixedSize(Units::px(9030), Units::px(7350));
    layout->addWidget(client);

    QWidget* frame99 = Controls::frame(client, QStringLiteral("Frame99"), QString(),
                                       QRect(60, 60, 8895, 7215));
    buildComposition(frame99);
    Controls::label(frame99, QStringLiteral("Label6"), QStringLiteral("Версия: " QUORVEL_VERSION), 7620,
                    180, 0x00808080);
    buildInformationPanel(frame99);

    sender = new MessageSender(settings.gatewayUrl, settings.transferTimeout,
                               settings.resultShown, settings.trustedCertificates, this);
    connect(sender, &MessageSender::stateChanged, this, &Form1::setStatusLine);
    connect(sender, &MessageSender::concluded, this, &Form1::showReason);
    connect(sender, &MessageSender::delivered, this, &Form1::clearAfterDelivery);

    buildTray();
    // Every way out ends the program inside the unloading of this window.
    connect(this, &Form::unloaded, this, &End);

    // The load handler. The browser's place covers its label before the window is first
    // drawn; the engine starts, and asks for the page, once the window is on screen, or as
    // soon as a box of the profile's reading comes before it.
    showBrowser(true);
    const QString name = LoadProfile(settings.appDir).profile.FirstName;
    Controls::showEditable(txtName, name, QStringLiteral("имя в профайле слишком длинное"),
                           QStringLiteral("Имя в профайле слишком длинное для этого поля "
                                          "(%L1 символов) и не подставлено: введите имя, "
                                          "которым подписать сообщение.")
                               .arg(name.size()));

    adjustSize();
    centreWindow(this, nullptr);
}

void Form1::buildMenus(QMenuBar* bar)
{
    menuBar = bar;
    QMenu* mnuSetup = menu(bar, QStringLiteral("mnuSetup"), QStringLiteral("&Настройки"));
    mProfile = action(mnuSetup, QStringLiteral("mProfile"), QStringLiteral("Ваш профайл"),
                      QKeySequence(Qt::CTRL | Qt::Key_P));
    mClean = action(mnuSetup, QStringLiteral("mClean"),
                    QStringLiteral("Очистка формы после доставки"));
    mClean->setCheckable(true);
    mClean->setChecked(true);

    QMenu* mmuOper = menu(bar, QStringLiteral("mmuOper"), QStringLiteral("&Операции"));
    mReload = action(mmuOper, QStringLiteral("mReload"),
                     QStringLiteral("Обновить полезную информацию"),
                     QKeySequence(Qt::CTRL | Qt::Key_R));

    QMenu* mnuAddressBook = menu(bar, QStringLiteral("mnuAddressBook"),
                                 QStringLiteral("&Адресная книга"));
    mAdd = action(mnuAddressBook, QStringLiteral("mAdd"), QStringLiteral("Добавить адресата"),
                  QKeySequence(Qt::CTRL | Qt::Key_Insert));
    mLook = action(mnuAddressBook, QStringLiteral("mLook"), QStringLiteral("Просмотреть книгу"),
                   QKeySequence(Qt::CTRL | Qt::Key_L));
    mGroup = action(mnuAddressBook, QStringLiteral("mGroup"), QStringLiteral("Рассылка"),
                    QKeySequence(Qt::CTRL | Qt::Key_G));

    // A screen reader speaks the item that takes the focus in an opened menu, not the menu:
    // the menu's title is announced as it opens.
    for (QMenu* m : {mnuSetup, mmuOper, mnuAddressBook})
        connect(m, &QMenu::aboutToShow, this, [this, m] { announce(this, m->accessibleName()); });

    connect(mProfile, &QAction::triggered, this, &Form1::profileRequested);
    connect(mLook, &QAction::triggered, this, &Form1::bookRequested);
    connect(mReload, &QAction::triggered, this, &Form1::reloadInformation);
    connect(mAdd, &QAction::triggered, this, &Form1::addSubscriberRequested);
    connect(mGroup, &QAction::triggered, this, &Form1::groupSendRequested);

    mnuExit = bar->addAction(QStringLiteral("Выход"));
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    connect(mnuExit, &QAction::triggered, this, &Form1::exitProgram);

    // The fields and the browser claim some of these keys for themselves (Ctrl+Ins is their
    // Copy): the menu comes first wherever the focus is in this window.
    qApp->installEventFilter(this);
}

QMenu* Form1::menuOfKey(const QKeyEvent& key) const
{
    // Alt and the key of a menu's letter, whichever layout group is active: on its Latin
    // group the key reads as another letter.
    if (key.modifiers() != Qt::AltModifier)
        return nullptr;
    for (QAction* a : menuBar->actions()) {
        const QKeySequence mnemonic = QKeySequence::mnemonic(a->text());
        if (a->menu() && !mnemonic.isEmpty()
            && key.nativeScanCode() == russianKeyCode(QChar(char16_t(mnemonic[0].key()))))
            return a->menu();
    }
    return nullptr;
}

void Form1::openMenu(QMenu* menu)
{
    menuBar->setActiveAction(menu->menuAction());
    menu->setActiveAction(menu->actions().value(0));
}

bool Form1::menuKey(QObject* watched, QEvent* event)
{
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Alone, Alt opens the menu bar when it is let go.
        altAlone = key->key() == Qt::Key_Alt
                   && (key->modifiers() & ~Qt::AltModifier) == Qt::NoModifier;
        QMenu* menu = key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier
                          ? menuBar->actions().constFirst()->menu()
                          : menuOfKey(*key);
        if (!menu)
            return false;
        openMenu(menu);
        return true;
    }
    case QEvent::KeyRelease:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt && altAlone) {
            altAlone = false;
            openMenu(menuBar->actions().constFirst()->menu());
            return true;
        }
        return false;
    case QEvent::ShortcutOverride:   // a key that was a shortcut reaches no widget
        altAlone = altAlone && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt;
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::WindowDeactivate:
        altAlone = false;
        return false;
    default:
        return false;
    }
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (menuKey(watched, event))
        return true;
    // Before the focus is told of as it comes, after the next focus as it goes.
    if (watched == txtMessage && event->type() == QEvent::FocusIn)
        describeMessageField();
    if (watched == txtMessage && event->type() == QEvent::FocusOut)
        QTimer::singleShot(0, this, &Form1::describeMessageField);
    // A box shown before this window (the first start's notice, a profile that cannot be
    // read) waits for the user: the page loads meanwhile.
    if (event->type() == QEvent::Show && !engineStarting && watched != this
        && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
        engineStarting = true;
        panel->startEngine();
    }
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* widget = qobject_cast<QWidget*>(watched);
        const QKeySequence key(static_cast<QKeyEvent*>(event)->keyCombination());
        const QAction* items[] = {mProfile, mReload, mAdd, mLook, mGroup};
        const bool menuKey = std::any_of(std::begin(items), std::end(items),
                                         [&](const QAction* a) { return a->shortcut() == key; });
        if (widget && widget->window() == this && menuKey) {
            event->ignore();
            return true;
        }
    }
    return Form::eventFilter(watched, event);
}

void Form1::buildTray()
{
    // Never on the menu bar: the menu of the notification-area icon.
    auto* mnuMain = new QMenu(QStringLiteral("mnuMain"), this);
    mnuMain->setObjectName(QStringLiteral("mnuMain"));
    mnuMainShow = action(mnuMain, QStringLiteral("mnuMainShow"), QStringLiteral("Развернуть"));
    MnuMainExit = action(mnuMain, QStringLiteral("MnuMainExit"), QStringLiteral("Выход"));
    tray = new NotifyIcon(this, mnuMain, settings.trayAvailable);
    connect(mnuMainShow, &QAction::triggered, tray, &NotifyIcon::restore);
    connect(MnuMainExit, &QAction::triggered, this, [this] {
        tray->removeIcon();
        exitProgram();
    });
}

void Form1::buildComposition(QWidget* frame99)
{
    const QFont fieldFont = Units::sansSerif(9.75);

    QWidget* frame3 = Controls::frame(frame99, QStringLiteral("Frame3"),
                                      QStringLiteral("Информационное поле"),
                                      QRect(120, 480, 4275, 2415));
    Controls::label(frame3, QStringLiteral("Label2"), QStringLiteral("Номер телефона"), 120, 300,
                    0x00800000);
    QLabel* label1 = Controls::label(frame3, QStringLiteral("Label1"),
                                     QStringLiteral("Например: (7333ХХХХХХХ)"), 2100, 300,
                                     0x00000000);
    label1->setGeometry(Units::px(QRect(2100, 300, 2115, 195)));
    txtPhone = Controls::field(frame3, QStringLiteral("txtPhone"), QRect(120, 600, 3435, 360),
                               fieldFont);
    txtPhone->setAccessibleName(QStringLiteral("Номер телефона"));
    Image1 = new ClickableLabel(frame3);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(Units::px(QRect(3660, 540, 480, 480)));
    Image1->setPixmap(Icons::cardIndex().pixmap(32, 32));
    Image1->setAccessibleName(QStringLiteral("Выбрать из адресной книги"));
    Image1->setToolTip(QStringLiteral("Выбрать из адресной книги"));
    connect(Image1, &ClickableLabel::clicked, this, &Form1::bookRequested);
    Controls::label(frame3, QStringLiteral("Label3"), QStringLiteral("Ваше имя"), 120, 1140,
                    0x00800000);
    txtName = Controls::field(frame3, QStringLiteral("txtName"), QRect(120, 1395, 4035, 360),
                              fieldFont);
    txtName->setAccessibleName(QStringLiteral("Ваше имя"));
    Command1 = new QPushButton(QStringLiteral("отправить сообщение адресату"), frame3);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(Units::px(QRect(120, 1920, 4035, 375)));
    Command1->setFont(Units::boldFont());
    // Enter on the focused button sends, as Space does.
    Command1->setAutoDefault(true);
    // A held key or a double or triple click is one message, not several paid ones.
    new SinglePress(Command1);
    connect(Command1, &QPushButton::clicked, this, &Form1::send);

    QWidget* frame2 = Controls::frame(frame99, QStringLiteral("Frame2"),
                                      QStringLiteral("Текст сообщения"),
                                      QRect(4500, 480, 4275, 2415));
    Label7 = Controls::label(frame2, QStringLiteral("Label7"), QStringLiteral("Осталось символов:"),
                             2280, 240, 0x00C00000);
    lbCount = Controls::label(frame2, QStringLiteral("lbCount"), QString::number(messageLimit),
                              3900, 240, 0x00000000);
    lbCount->setGeometry(Units::px(QRect(3900, 240, 300, 195)));
    lbCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtMessage = new MessageEdit(messageLimit, frame2);
    txtMessage->setObjectName(QStringLiteral("txtMessage"));
    txtMessage->setAccessibleName(QStringLiteral("Текст сообщения"));
    txtMessage->setGeometry(Units::px(QRect(120, 540, 4035, 1755)));
    txtMessage->setFont(fieldFont);
    QPalette white = txtMessage->palette();
    white.setColor(QPalette::Base, Qt::white);
    txtMessage->setPalette(white);
    connect(txtMessage, &QPlainTextEdit::textChanged, this, &Form1::updateCounter);
    connect(txtMessage, &QPlainTextEdit::textChanged, this, &Form1::updateCost);
    connect(txtName, &QLineEdit::textChanged, this, &Form1::updateCost);
    updateCost();
    describeMessageField();

    QWidget* frame1 = Controls::frame(frame99, QStringLiteral("Frame1"), QString(),
                                      QRect(120, 2940, 8655, 615));
    lbStat = Controls::label(frame1, QStringLiteral("lbStat"), QString(), 2115, 240, 0,
                             fieldFont);
    // How a send ended is announced: the status line shows anew with each outcome.
    readAsNotification(lbStat);
    lbStat->setAlignment(Qt::AlignCenter);
    setStatusLine(StatusLine::Idle);

    setTabOrder(txtPhone, txtName);
    setTabOrder(txtName, txtMessage);
    setTabOrder(txtMessage, Command1);
}

void Form1::buildInformationPanel(QWidget* frame99)
{
    QWidget* frame4 = Controls::frame(frame99, QStringLiteral("Frame4"),
                                      QStringLiteral("Полезная информация"),
                                      QRect(120, 3780, 8655, 3255));
    // The label lies beneath the browser: it shows exactly while the browser is hidden.
    Label9 = Controls::label(frame4, QStringLiteral("Label9"),
                             QStringLiteral("...идет процесс получения информации с сервера..."),
                             2100, 1560, 0x00FF0000, Units::boldFont());
    // Until the browser engine has started: a plain area of the browser's size and look.
    panel = new InfoPanel(settings.infoPageUrl, {settings.trustedCertificates, namedProxies()},
                          settings.panelModule, frame4);
    panel->setGeometry(browserGeometry);
    showBrowser(false);
    connect(panel, &InfoPanel::openOutsideFailed, this, [](const QUrl& url) {
        ShowMessage(QStringLiteral("Не удалось открыть ссылку в браузере. Адрес ссылки:\n%1")
                        .arg(url.toString()),
                    QStringLiteral("Полезная информация"), MessageKind::Critical);
    });
}

void Form1::paintEvent(QPaintEvent* event)
{
    Form::paintEvent(event);
    // The engine takes a while to start: the window is on screen first.
    if (engineStarting)
        return;
    engineStarting = true;
    QTimer::singleShot(0, panel, &InfoPanel::startEngine);
}

void Form1::reloadInformation()
{
    panel->reload();
    showBrowser(false);
    if (!Pause(settings.reloadPause))
        return;
    showBrowser(true);
}

void Form1::showBrowser(bool shown)
{
    panel->setVisible(shown);
    // Covered, it is not there for a screen reader either.
    Label9->setVisible(!shown);
}

void Form1::setPhone(const QString& phone)
{
    txtPhone->setText(phone);
    repaint();
}

QString Form1::signature() const
{
    return txtName->text();
}

void Form1::updateCounter()
{
    const int before = lbCount->text().toInt();
    const int left = messageLimit - int(txtMessage->messageText().size());
    lbCount->setText(QString::number(left));
    if (!txtMessage->hasFocus())
        describeMessageField();
    // Few characters left, and none: said as the count reaches the mark.
    for (const int mark : counterMarks) {
        if (left <= mark && before > mark) {
            announce(this, counterText());
            break;
        }
    }
}

QString Form1::counterText() const
{
    return Label7->text() + u' ' + lbCount->text();
}

void Form1::describeMessageField()
{
    // Read with the field as it takes the focus. Never changed while it has the focus: a
    // screen reader would be told of each keystroke's count (and Qt 6.4 tells it badly);
    // brought up to date as the focus comes and goes.
    txtMessage->setAccessibleDescription(counterText());
}

void Form1::updateCost()
{
    const QString tip = gateway::segmentsTip(deliveredText(txtMessage->messageText(),
                                                           txtName->text()));
    lbCount->setToolTip(tip);
    Label7->setToolTip(tip);
}

void Form1::setStatusLine(StatusLine state)
{
    const StatusLook l = look(state);
    Controls::setTextColor(lbStat, l.color);
    lbStat->setText(QString::fromUtf16(l.caption));
    lbStat->adjustSize();
    // Why the last send ended as it did is no answer for the one under way.
    if (state == StatusLine::Sending)
        lbStat->setToolTip(QString());
    if (state == StatusLine::Sent || state == StatusLine::NotSent)
        showAnew(lbStat);
    else
        lbStat->setAccessibleDescription(QString());   // the reason went with its outcome
}

void Form1::send()
{
    const QString phone = txtPhone->text();
    const QString name = txtName->text();
    const QString message = txtMessage->messageText();
    if (phone.isEmpty() || name.isEmpty() || message.isEmpty()) {
        ShowMessage(QStringLiteral("Заполните все поля!"), QStringLiteral("Ошибка шлюза"),
                    MessageKind::Critical);
        setStatusLine(sender->state());
        return;
    }
    if (!sender->send(phone, message, name)) {
        ShowMessage(QStringLiteral("Сообщение не отправлено: поля содержат символы, которые "
                                   "нельзя передать в кодировке Windows-1251."),
                    QStringLiteral("Ошибка шлюза"), MessageKind::Critical);
        setStatusLine(sender->state());
    }
}

void Form1::showReason(const TransferResult& result)
{
    const QString reason = sendReason(result, settings.gatewayUrl, settings.transferTimeout);
    lbStat->setToolTip(reason);
    lbStat->setAccessibleDescription(reason);
}

void Form1::clearAfterDelivery()
{
    if (!mClean->isChecked())
        return;
    txtPhone->clear();
    txtName->clear();
    txtMessage->clear();
    txtPhone->setFocus();
    announce(this, QStringLiteral("поля очищены"));
}

void Form1::comeBack()
{
    tray->restore();
}

void Form1::changeEvent(QEvent* event)
{
    Form::changeEvent(event);
    // Hidden once the minimise is done, not in the middle of it.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        QMetaObject::invokeMethod(tray, &NotifyIcon::hideWindow, Qt::QueuedConnection);
}

void Form1::exitProgram()
{
    unload();
    End();
}

