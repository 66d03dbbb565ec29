/*
 * Fills `bytes` bytes from the system generator and base64url-encodes them; 24 bytes give 32
 * characters.
 */
#include "RandomToken.h"

#include <QByteArray>
#include <QRandomGenerator>

QString randomToken(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    for (char& byte : data)
        byte = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
