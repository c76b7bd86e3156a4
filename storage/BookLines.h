#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <functional>

namespace storage {

// The lines of an address book as the file holds them, in Windows-1251 and without their line
// ends. The bytes stay in the buffers they were read into and a line is only where it stands
// there, so a book costs little more than its file.
class BookLines
{
public:
    // Called as a pass over a big book goes on, with the bytes done so far and the whole.
    using Progress = std::function<void(qint64 done, qint64 total)>;

    BookLines() = default;
    // Every line of `bytes`: ended by CR LF, LF or CR; a last line without an end counts too.
    explicit BookLines(const QByteArray& bytes, const Progress& progress = {})
    {
        append(bytes, progress);
    }
    void append(const QByteArray& bytes, const Progress& progress = {});

    qsizetype size() const { return spans.size(); }
    bool isEmpty() const { return spans.isEmpty(); }
    QByteArrayView line(qsizetype i) const;
    void remove(qsizetype i);
    // The lines `rows`, in ascending order, standing in the same buffers: no byte is copied.
    BookLines only(const QList<qsizetype>& rows) const;
    // Each line followed by CR LF, as the file stores them.
    QByteArray joined(const Progress& progress = {}) const;

    // Where the lines stand: the buffers in line order, and the line that holds the byte at
    // `position` of buffer `buffer`, or -1 where no line stands (a removed one, a line end).
    const QList<QByteArray>& buffers() const { return store; }
    qsizetype lineAt(qsizetype buffer, qsizetype position) const;
    // The position of line `i` in its buffer.
    qsizetype bufferOf(qsizetype i) const { return spans.at(i).buffer; }
    qsizetype startOf(qsizetype i) const { return spans.at(i).start; }

private:
    struct Span {
        qsizetype start;
        qint32 length;
        qint32 buffer;
    };
    QList<QByteArray> store;
    QList<Span> spans;
};

} // namespace storage
