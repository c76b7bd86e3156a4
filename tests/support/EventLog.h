#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QStringList>

// In the order they happen: the moments a test marks, and each showing and hiding of the
// widgets it watches by name, each with the time since the log began.
class EventLog : public QObject
{
public:
    explicit EventLog(const QStringList& watchedNames);

    void mark(const QString& what);
    QStringList events() const;
    // When `what` happened first, in ms since the log began; -1 if it did not.
    qint64 at(const QString& what) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QString what;
        qint64 ms;
    };
    const QSet<QString> watched;
    QElapsedTimer clock;
    QList<Entry> entries;
};
