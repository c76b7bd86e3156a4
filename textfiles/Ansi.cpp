#include "Ansi.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {
constexpr const char* codePage = "windows-1251";
}

namespace Ansi {

std::optional<QByteArray> encode(const QString& text)
{
    QStringEncoder encoder(codePage);
    Q_ASSERT(encoder.isValid());
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        return std::nullopt;
    return bytes;
}

QString decode(const QByteArray& bytes)
{
    QStringDecoder decoder(codePage);
    Q_ASSERT(decoder.isValid());
    return decoder.decode(bytes);
}

} // namespace Ansi
