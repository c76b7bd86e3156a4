#pragma once

#include "sending/Journal.h"
#include "sending/JournalEntries.h"
#include "windowkit/Form.h"
#include "windowkit/GridFind.h"

#include <chrono>
#include <functional>
#include <optional>

class JournalModel;
class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QTableView;
class QTimer;

// "Журнал отправленных": every message sent, newest first, to look through, find in, filter
// by period and outcome, save as CSV, clean of what is old, and send again. It follows the
// file as messages are added to it.
class JournalWindow : public windowkit::Form
{
    Q_OBJECT

public:
    // Where the CSV goes, asked of the user, with the name suggested; empty: nowhere.
    using PathChooser = std::function<QString(QWidget* parent, const QString& suggested)>;

    // A journal whose reading takes longer than `progressAfter` shows its progress.
    JournalWindow(sending::Journal& journal, std::chrono::milliseconds progressAfter);
    ~JournalWindow() override;

    // The desktop's own file dialog unless a test hands the path.
    void setPathChooser(PathChooser chooser) { choosePath = std::move(chooser); }

signals:
    // "отправить снова" on a row: the message it holds, for the windows that send.
    void resendRequested(const sending::JournalEntry& entry);

private:
    void load();
    // What was added to the file since it was read; the whole file again when it is another.
    void follow();
    void watch();
    void filter();
    void showCount();
    void resend();
    void saveCsv();
    void cleanUp();
    std::optional<QDate> askDate();

    sending::Journal& journal;
    const std::chrono::milliseconds progressAfter;
    quint64 fileId = 0;
    JournalModel* model;
    QTableView* grid;
    QLineEdit* findField;
    QLabel* findStatus;
    QComboBox* periodBox;
    QComboBox* outcomeBox;
    QLabel* countLabel;
    std::optional<windowkit::GridFind> search;
    QFileSystemWatcher* watcher;
    QTimer* following;
    PathChooser choosePath;
};
