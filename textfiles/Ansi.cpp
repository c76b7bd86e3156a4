#include "textfiles/Ansi.h"

#include <QStringDecoder>
#include <QStringEncoder>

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

bool available()
{
    // One letter both ways: the codec is there and is the right one.
    const QString letter = QStringLiteral("Ж");
    return encode(letter) == QByteArray("\xC6") && decode("\xC6") == letter;
}

} // namespace Ansi

} // namespace textfiles
