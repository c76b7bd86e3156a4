/*
 * Shows the first-use notice as an information message: the caller's line, then a line saying that
 * the program will create the file.
 */
#include "windowkit/FirstUse.h"

namespace windowkit {

void showMissingFileNotice(const QString& firstLine)
{
    ShowMessage(firstLine
                    + QStringLiteral("\r\nПрограмма создаст вышеуказанный файл по умолчанию в "
                                     "Вашу рабочую директорию."),
                QStringLiteral("Первая загрузка Quorvel"), MessageKind::Information);
}

} // namespace windowkit
