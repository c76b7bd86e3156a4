#pragma once

#include <QString>

namespace gateway {

// How operators bill a text: in segments of the GSM 7-bit alphabet (160 characters, 153 a
// segment once there are more; the extension characters take two, an escape and the
// character, which are never split), or, as soon as one character is outside that alphabet,
// of UCS-2 (70 characters, 67 a segment once there are more).
struct SmsSegments {
    int count = 1;
    int perSegment = 160;
};

SmsSegments smsSegments(const QString& text);

// What the text costs, for a tool tip: "SMS-сообщений: 2 (по 153 символа)".
QString segmentsTip(const QString& text);

} // namespace gateway
