#pragma once

#include "storage/AddressBookFile.h"
#include "windowkit/Form.h"

class QLabel;
class QTableView;
class SubscriberTableModel;

// The address book: the file's subscribers in a grid, to delete, save and choose from.
class Form3 : public windowkit::Form
{
    Q_OBJECT

public:
    explicit Form3(const QString& appDir);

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

    SubscriberTableModel* model;
    QTableView* MSGrid;
    QLabel* headings[5];   // over the grid's columns
    storage::AddressBook book;
};
