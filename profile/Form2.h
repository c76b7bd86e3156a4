#pragma once

#include "textfiles/TextFile.h"
#include "windowkit/Form.h"

#include <QHash>

#include <optional>

class QLineEdit;

namespace windowkit {
class LabelButton;
}

// The profile window: the five lines of the profile file, edited and saved whole.
class Form2 : public windowkit::Form
{
    Q_OBJECT

public:
    explicit Form2(const QString& appDir);

private:
    void save();
    // What the field's line is saved as.
    QString line(const QLineEdit* field) const;

    const QString appDir;
    // Why the profile could not be read when the window opened; saving is refused then.
    std::optional<textfiles::FileStatus> unreadProfile;
    // The file as this window last read or wrote it: a save over anything else is refused.
    QByteArray profileSeen;
    // Lines too long to edit, left out of their (read-only) fields and saved as they were read.
    QHash<const QLineEdit*, QString> keptLines;
    QLineEdit* Text1;
    QLineEdit* Text2;
    QLineEdit* Text3;
    QLineEdit* Text4;
    QLineEdit* Text5;
    windowkit::LabelButton* Label6;
    windowkit::LabelButton* Label7;
};
