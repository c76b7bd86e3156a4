#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace gateway {

// application/x-www-form-urlencoded: letters, digits and "*-._" as they are, a blank as "+",
// every other byte as %XX.
QByteArray formEncode(const QByteArray& bytes);

// The body of one message: "?prefix=+&phone=<phone>&message=<message>", CR,
// "Message from: <name>". The three texts are form-encoded from their Windows-1251 bytes, so
// that "&", "=", "+", "%" and line breaks in them reach the gateway's decoder unchanged.
// Nothing when a text holds a character that Windows-1251 cannot carry.
std::optional<QByteArray> requestBody(const QString& phone, const QString& message,
                                      const QString& name);

// What the gateway takes as the message: the text, a carriage return, "Message from: " and
// the name.
QString deliveredText(const QString& message, const QString& name);

} // namespace gateway
