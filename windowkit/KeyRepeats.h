#pragma once

#include <QHash>
#include <QObject>

class QKeyEvent;

namespace windowkit {

// Tells the repeats of a key held down from fresh presses, whatever the platform marks. The X
// server repeats a held key as a release and a press at one time, and Qt 6.4's xcb back end
// marks the pair as a repeat only when both stand in its queue at once: many come as a plain
// release and a plain press. So a press at the time of its key's last release repeats, as does
// one marked so; only a release with no press at its time lets the key go.
class KeyRepeats : public QObject
{
public:
    // From now on the application's key releases are watched: before the first press that
    // `isRepeat` judges.
    static void watch();
    // Whether `press`, a key press or its shortcut override, repeats a key held down.
    static bool isRepeat(const QKeyEvent& press);
    // Whether the key press now being handed out repeats a key held down: for a shortcut,
    // which is given no key event of its own.
    static bool pressRepeats();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit KeyRepeats(QObject* application);

    // Each key's last release, by the desktop's time.
    QHash<quint32, quint64> releases;
    bool lastPressRepeats = false;
};

} // namespace windowkit
