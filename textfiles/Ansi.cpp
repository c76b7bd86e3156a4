#include "textfiles/Ansi.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cstring>

namespace textfiles {

namespace {
constexpr const char* codePage = "windows-1251";
}

namespace Ansi {

std::optional<QByteArray> encode(const QString& text)
{
    QStringEncoder encoder(codePage);
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

QString decode(QByteArrayView bytes)
{
    QStringDecoder decoder(codePage);
    return decoder.decode(bytes);
}

const QByteArray& lowerCaseTable()
{
    static const QByteArray table = [] {
        QByteArray t(256, Qt::Uninitialized);
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const auto lower = encode(decode(QByteArrayView(&byte, 1)).toLower());
            t[b] = lower && lower->size() == 1 ? lower->at(0) : byte;
        }
        return t;
    }();
    return table;
}

QByteArray lowered(QByteArray bytes)
{
    const auto* table = reinterpret_cast<const uchar*>(lowerCaseTable().constData());
    char* const o = bytes.data();
    const char* const in = o;
    const qsizetype size = bytes.size();
    // Eight bytes at a time: a word of Latin text is lowered by arithmetic, any other word
    // through the table (byte by byte, a file of a million lines would take seconds).
    constexpr quint64 ones = 0x0101010101010101;
    constexpr quint64 highs = ones * 0x80;
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, in + i, 8);
        if (word & highs) {
            uchar lower[8];
            for (int k = 0; k < 8; ++k)
                lower[k] = table[uchar(in[i + k])];
            std::memcpy(o + i, lower, 8);
            continue;
        }
        // A byte's high bit: from 'A' on, and beyond 'Z'; a letter has the one and not the other.
        const quint64 fromA = word + (0x80 - 'A') * ones;
        const quint64 beyondZ = word + (0x80 - 'Z' - 1) * ones;
        word ^= ((fromA ^ beyondZ) & highs) >> 2;
        std::memcpy(o + i, &word, 8);
    }
    for (; i < size; ++i)
        o[i] = char(table[uchar(in[i])]);
    return bytes;
}

bool available()
{
    // One letter both ways: the codec is there and is the right one.
    const QString letter = QStringLiteral("Ж");
    return encode(letter) == QByteArray("\xC6") && decode("\xC6") == letter;
}

} // namespace Ansi

} // namespace textfiles
