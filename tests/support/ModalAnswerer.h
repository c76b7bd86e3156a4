#pragma once

#include <QMessageBox>
#include <QTimer>
#include <functional>

// Answers every message box the program shows, keeping what each one said.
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
    // No more polling: for measurements that must see the program alone.
    void stop() { timer.stop(); }
    void setPollInterval(int ms) { timer.setInterval(ms); }

    QList<Box> boxes;
    // Runs while a box is up, before it is answered.
    std::function<void(const Box&)> whileShown;

private:
    void poll();
    QTimer timer;
};

// How QCOMPARE shows a box that is not the one expected.
char* toString(const ModalAnswerer::Box& box);
