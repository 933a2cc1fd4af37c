#include "classadmin/NewPassword.h"

#include "host/Error.h"

#include <sys/random.h>

QByteArray newPassword() {
    static constexpr char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    constexpr unsigned size = sizeof alphabet - 1;
    QByteArray password;
    while (password.size() < 16) {
        unsigned char byte = 0;
        if (getrandom(&byte, 1, 0) != 1)
            throw Error(QStringLiteral("le système ne donne pas de nombre aléatoire"));
        // Only the bytes below the largest multiple of the alphabet's size: every character
        // equally likely.
        if (byte < 256 / size * size)
            password += alphabet[byte % size];
    }
    return password;
}
