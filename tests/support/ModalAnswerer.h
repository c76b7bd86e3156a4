#pragma once

#include <QMessageBox>
#include <QPointer>
#include <functional>

// Answers every message box the program shows, as soon as it is up, keeping what each one
// said.
class ModalAnswerer : public QObject
{
    Q_OBJECT

public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        bool operator==(const Box&) const = default;
    };

    ModalAnswerer();

    QList<Box> boxes;
    // Runs while a box is up, before it is answered.
    std::function<void(const Box&)> whileShown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void answer(const QPointer<QMessageBox>& box);
};

// How QCOMPARE shows a box that is not the one expected.
char* toString(const ModalAnswerer::Box& box);
