#include "gateway/SmsSegments.h"

#include <QList>
#include <QStringView>

#include <numeric>


namespace gateway {

namespace {

// The GSM 03.38 default alphabet and its extension table (reached by an escape).
constexpr QStringView basic =
    u"@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞÆæßÉ !\"#¤%&'()*+,-./0123456789:;<=>?"
    u"¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà";
constexpr QStringView extension = u"\f^{}\\[~]|€";

// Septets a character takes, or 0 when the GSM alphabet has no such character.
int septets(QChar c)
{
    if (basic.contains(c))
        return 1;
    return extension.contains(c) ? 2 : 0;
}

// Segments of `size` units that `units` fill in order, a unit never split across two.
template <typename Units>
int packed(const Units& units, int size)
{
    int segments = 1;
    int used = 0;
    for (const int unit : units) {
        if (used + unit > size) {
            ++segments;
            used = 0;
        }
        used += unit;
    }
    return segments;
}

} // namespace

SmsSegments smsSegments(const QString& text)
{
    QList<int> gsm;
    gsm.reserve(text.size());
    bool allGsm = true;
    for (const QChar c : text) {
        const int n = septets(c);
        allGsm = allGsm && n > 0;
        gsm.append(n);
    }
    if (allGsm) {
        const int total = std::accumulate(gsm.begin(), gsm.end(), 0);
        return total <= 160 ? SmsSegments{1, 160} : SmsSegments{packed(gsm, 153), 153};
    }
    // UCS-2: one unit a UTF-16 code unit; a surrogate pair is one character of two.
    QList<int> ucs2;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size();
        ucs2.append(pair ? 2 : 1);
        i += pair ? 1 : 0;
    }
    const int total = int(text.size());
    return total <= 70 ? SmsSegments{1, 70} : SmsSegments{packed(ucs2, 67), 67};
}

QString segmentsTip(const QString& text)
{
    const SmsSegments cost = smsSegments(text);
    // "по 153 символа", "по 160 символов": the noun agrees with the number's last words.
    const int lastTwo = cost.perSegment % 100;
    const int last = cost.perSegment % 10;
    const bool few = last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14);
    return QStringLiteral("SMS-сообщений: %1 (по %2 %3)")
        .arg(cost.count)
        .arg(cost.perSegment)
        .arg(few ? QStringLiteral("символа") : QStringLiteral("символов"));
}

} // namespace gateway
