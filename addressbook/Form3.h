#pragma once

#include "Form.h"

#include <QByteArray>

class Forms;
class QLabel;
class QTableView;
class SubscriberTableModel;

// The address book: the file's subscribers in a grid, to delete, save and choose from.
class Form3 : public Form
{
    Q_OBJECT

public:
    Form3(Forms& forms, const QString& appDir);

signals:
    // The phone of the subscriber the user chose, for the main window.
    void phoneChosen(const QString& phone);

private:
    void load();
    void deleteRow();
    void save();
    void choose();
    void add();
    int currentRow() const;
    void fitColumns();

    Forms& forms;
    const QString appDir;
    SubscriberTableModel* model;
    QTableView* MSGrid;
    QLabel* headings[5];
    // The file as this window last read or wrote it: a save keeps what others appended since.
    QByteArray fileSeen;
};
