#pragma once

#include <QByteArray>

// A password of 16 characters drawn by the kernel's random source from 57 that cannot be
// mistaken for one another when copied from paper (no 0/O, 1/l/I): 93 bits.
QByteArray newPassword();
