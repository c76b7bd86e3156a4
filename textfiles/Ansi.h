#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace textfiles {

// The data files and the gateway speak Windows-1251: one byte a character.
namespace Ansi {

// The text's bytes, or nothing when it holds a character that Windows-1251 has no byte for:
// such text is refused rather than stored with question marks.
std::optional<QByteArray> encode(const QString& text);

QString decode(QByteArrayView bytes);

// Each byte's lower-case letter, for matching text without regard to case; a byte that is no
// upper-case letter stands for itself.
const QByteArray& lowerCaseTable();
// The bytes with each letter in lower case, for a search that ignores case; lowered where
// they stand when they are no one else's.
QByteArray lowered(QByteArray bytes);

// Whether this Qt reads and writes Windows-1251 (it takes it from ICU): without it every file
// would read as empty and every write fail.
bool available();

} // namespace Ansi

} // namespace textfiles
