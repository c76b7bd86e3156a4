/*
 * Indexes lines by spans into the buffers that append keeps, so line views, joined and lineAt all
 * read the same bytes; remove and only drop or pick spans and leave every buffer as it is.
 */
#include "storage/BookLines.h"

#include "textfiles/TextFile.h"

#include <algorithm>

namespace storage {

namespace {
// How often a long pass reports its progress.
constexpr qsizetype progressStep = 1 << 20;
} // namespace

void BookLines::append(const QByteArray& bytes, const Progress& progress)
{
    // An empty buffer adds neither a buffer nor a line.
    if (bytes.isEmpty())
        return;
    const auto buffer = qint32(store.size());
    store.append(bytes);
    // One span per LF plus a last line is only a guess for the reserve; squeeze gives back what is
    // left over.
    spans.reserve(spans.size() + bytes.count('\n') + 1);
    qsizetype reported = 0;
    textfiles::TextFile::forEachLine(bytes, [&](qsizetype start, qsizetype length) {
        spans.append({start, qint32(length), buffer});
        // Progress is reported at most once per MiB of line starts.
        if (progress && start - reported >= progressStep) {
            reported = start;
            progress(start, bytes.size());
        }
    });
    spans.squeeze();
}

QByteArrayView BookLines::line(qsizetype i) const
{
    const Span& s = spans.at(i);
    return QByteArrayView(store.at(s.buffer).constData() + s.start, s.length);
}

void BookLines::remove(qsizetype i)
{
    spans.removeAt(i);
}

BookLines BookLines::only(const QList<qsizetype>& rows) const
{
    BookLines out;
    // The buffer list is copied, not the bytes, since QByteArray is implicitly shared; rows must
    // ascend, because lineAt relies on the spans' order.
    out.store = store;
    out.spans.reserve(rows.size());
    for (const qsizetype row : rows)
        out.spans.append(spans.at(row));
    return out;
}

QByteArray BookLines::joined(const Progress& progress) const
{
    qsizetype size = 0;
    // Two bytes per line for CR LF: lines "ab" and "c" make 7 bytes.
    for (const Span& s : spans)
        size += s.length + 2;
    QByteArray bytes(size, Qt::Uninitialized);
    char* out = bytes.data();
    const char* reported = out;
    for (qsizetype i = 0; i < spans.size(); ++i) {
        const QByteArrayView l = line(i);
        std::memcpy(out, l.data(), size_t(l.size()));
        out += l.size();
        *out++ = '\r';
        *out++ = '\n';
        if (progress && out - reported >= progressStep) {
            reported = out;
            progress(out - bytes.constData(), size);
        }
    }
    return bytes;
}

qsizetype BookLines::lineAt(qsizetype buffer, qsizetype position) const
{
    // Spans run in buffer order, and in each buffer by their start.
    const auto after = std::upper_bound(spans.cbegin(), spans.cend(),
                                        std::pair(buffer, position),
                                        [](const std::pair<qsizetype, qsizetype>& at,
                                           const Span& s) {
                                            return at < std::pair<qsizetype, qsizetype>(
                                                       s.buffer, s.start);
                                        });
    if (after == spans.cbegin())
        return -1;
    const auto candidate = after - 1;
    if (candidate->buffer != buffer || position >= candidate->start + candidate->length)
        return -1;
    return candidate - spans.cbegin();
}

} // namespace storage
