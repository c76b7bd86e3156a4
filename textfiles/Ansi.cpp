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

QString decode(const QByteArray& bytes)
{
    QStringDecoder decoder(codePage);
    return decoder.decode(bytes);
}

bool available()
{
    // One letter both ways: the codec is there and is the right one.
    const QString letter = QStringLiteral("Ж");
    return encode(letter) == QByteArray("\xC6") && decode("\xC6") == letter;
}

} // namespace Ansi

} // namespace textfiles
