#pragma once

#include <QPlainTextEdit>

namespace windowkit {

// The message field: at most `limit` characters however the text arrives (typing, pasting,
// dropping, input methods). A line break is CR LF in the message and counts as two.
class MessageEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    // The most characters a message may hold, as the gateway takes it.
    static constexpr int messageLimit = 200;

    MessageEdit(int limit, QWidget* parent);

    QString messageText() const;
    // The characters still free: what the counter beside the field shows.
    int remaining() const { return limit - int(messageText().size()); }

private:
    void trimInsertion();

    const int limit;
    QString previous;   // the text before the latest change
    bool trimming = false;
};

} // namespace windowkit
