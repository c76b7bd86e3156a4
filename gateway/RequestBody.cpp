#include "RequestBody.h"

#include "Ansi.h"

QByteArray FormEncode(const QByteArray& bytes)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')
            || b == '*' || b == '-' || b == '.' || b == '_') {
            out += char(b);
        } else if (b == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
    }
    return out;
}

std::optional<QByteArray> RequestBody(const QString& phone, const QString& message,
                                      const QString& name)
{
    const auto phoneBytes = Ansi::encode(phone);
    const auto messageBytes = Ansi::encode(message);
    const auto nameBytes = Ansi::encode(name);
    if (!phoneBytes || !messageBytes || !nameBytes)
        return std::nullopt;
    return QByteArray("?prefix=") + "+" + "&phone=" + FormEncode(*phoneBytes) + "&message="
           + FormEncode(*messageBytes) + "\r" + "Message from: " + FormEncode(*nameBytes);
}
