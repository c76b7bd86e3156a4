/*
 * Builds the gateway's POST body from the Windows-1251 bytes of the phone, message and name, and
 * also the text that the gateway is expected to keep.
 */
#include "gateway/RequestBody.h"

#include "textfiles/Ansi.h"

namespace Ansi = textfiles::Ansi;

namespace gateway {

namespace {
constexpr char signaturePrefix[] = "Message from: ";
} // namespace

QByteArray formEncode(const QByteArray& bytes)
{
    // Percent-encoding keeps letters, digits and "-._~"; the form keeps "*" and the blank
    // (which becomes "+") as well, and encodes "~".
    return bytes.toPercentEncoding("* ", "~").replace(' ', '+');
}

std::optional<QByteArray> requestBody(const QString& phone, const QString& message,
                                      const QString& name)
{
    const auto phoneBytes = Ansi::encode(phone);
    const auto messageBytes = Ansi::encode(message);
    const auto nameBytes = Ansi::encode(name);
    // If any one text cannot be encoded, the whole body is voided, so nothing partial is sent.
    if (!phoneBytes || !messageBytes || !nameBytes)
        return std::nullopt;
    // The CR and "Message from: " stay unencoded between the encoded message and the encoded name,
    // in the same layout as deliveredText.
    return QByteArray("?prefix=") + "+" + "&phone=" + formEncode(*phoneBytes) + "&message="
           + formEncode(*messageBytes) + "\r" + signaturePrefix + formEncode(*nameBytes);
}

QString deliveredText(const QString& message, const QString& name)
{
    return message + u'\r' + QLatin1String(signaturePrefix) + name;
}

} // namespace gateway
