#include "windowkit/MessageEdit.h"

#include <QTextCursor>

namespace windowkit {

namespace {

int cost(QChar c)
{
    return c == u'\n' ? 2 : 1;
}

} // namespace

MessageEdit::MessageEdit(int limit, QWidget* parent)
    : QPlainTextEdit(parent)
    , limit(limit)
{
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, &MessageEdit::trimInsertion);
}

QString MessageEdit::messageText() const
{
    return toPlainText().replace(u'\n', QStringLiteral("\r\n"));
}

void MessageEdit::trimInsertion()
{
    if (trimming)
        return;
    const QString now = toPlainText();
    int excess = int(messageText().size()) - limit;
    if (excess > 0) {
        // What came in lies between the part that the change kept at the front and the part
        // it kept at the back; keep its beginning and drop its end as far as the limit needs.
        qsizetype front = 0;
        while (front < now.size() && front < previous.size() && now[front] == previous[front])
            ++front;
        qsizetype back = 0;
        while (back < now.size() - front && back < previous.size() - front
               && now[now.size() - 1 - back] == previous[previous.size() - 1 - back])
            ++back;
        const int end = int(now.size() - back);
        int start = end;
        while (excess > 0 && start > front)
            excess -= cost(now[--start]);
        QTextCursor cursor(document());
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        trimming = true;
        cursor.removeSelectedText();
        trimming = false;
        setTextCursor(cursor);
    }
    previous = toPlainText();
}

} // namespace windowkit
