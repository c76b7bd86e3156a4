#include "storage/BookLines.h"

#include <algorithm>
#include <cstring>

namespace storage {

void BookLines::append(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    const auto buffer = qint32(store.size());
    store.append(bytes);
    const char* const begin = bytes.constData();
    const char* const end = begin + bytes.size();
    spans.reserve(spans.size() + std::count(begin, end, '\n') + 1);
    for (const char* p = begin; p < end;) {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!lf)
            lf = end;
        const auto* cr = static_cast<const char*>(std::memchr(p, '\r', size_t(lf - p)));
        const char* lineEnd = cr ? cr : lf;
        spans.append({p - begin, qint32(lineEnd - p), buffer});
        // CR LF is one line end; a CR alone ends its line too.
        p = cr && cr + 1 != lf ? cr + 1 : lf + 1;
    }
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

QByteArray BookLines::joined() const
{
    qsizetype size = 0;
    for (const Span& s : spans)
        size += s.length + 2;
    QByteArray bytes(size, Qt::Uninitialized);
    char* out = bytes.data();
    for (qsizetype i = 0; i < spans.size(); ++i) {
        const QByteArrayView l = line(i);
        std::memcpy(out, l.data(), size_t(l.size()));
        out += l.size();
        *out++ = '\r';
        *out++ = '\n';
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
