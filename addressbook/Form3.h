#pragma once

#include "storage/AddressBookFile.h"
#include "windowkit/Form.h"
#include "windowkit/GridFind.h"

#include <chrono>
#include <optional>

class QLabel;
class QLineEdit;
class QTableView;
class SubscriberTableModel;

// The address book: the file's subscribers in a grid, to delete, save and choose from.
class Form3 : public windowkit::Form
{
    Q_OBJECT

public:
    // A book whose reading takes longer than `progressAfter` shows its progress; a save waits
    // `lockWait` at most for another program's add or save.
    Form3(const QString& appDir, std::chrono::milliseconds progressAfter,
          std::chrono::milliseconds lockWait);
    ~Form3() override;

signals:
    // The phone of the subscriber the user chose, for the main window.
    void phoneChosen(const QString& phone);
    // "добавить": the add-subscriber window takes over.
    void addSubscriberRequested();

private:
    void load();
    void deleteRow();
    void save();
    void choose();
    void add();
    int currentRow() const;
    void fitColumns();
    // What column 0 needs to show its largest number whole.
    int numberColumnWidth() const;

    // Find as you type, below the frame: the window grows by the find bar while it is open.
    void openFind();
    void closeFind();

    SubscriberTableModel* model;
    QTableView* MSGrid;
    QLabel* headings[5];   // over the grid's columns
    storage::AddressBook book;
    const std::chrono::milliseconds progressAfter;
    QWidget* findBar;
    QLineEdit* findField;
    QLabel* findStatus;
    std::optional<windowkit::GridFind> search;
};
